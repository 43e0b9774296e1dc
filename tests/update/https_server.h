#pragma once
// A small HTTPS server on 127.0.0.1 for tests: a self-signed certificate
// made at start (its file serves as the client's trust), fixed replies by
// path, and a record of the requests. One connection at a time.

#include <openssl/ssl.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "update/loopback_server.h"

namespace tessaro::update::testing {

class HTTPSServer : public LoopbackServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string location;  // a Location header when not empty
  };

  /// Listens on a free port with a certificate for the subject alternative
  /// names san, written to dir/cert.pem.
  HTTPSServer(const std::string& dir, const std::string& san = "IP:127.0.0.1");
  ~HTTPSServer() override;

  /// "https://127.0.0.1:PORT".
  std::string URL() const;
  /// The certificate file that makes a client trust this server.
  const std::string& ca_file() const { return ca_file_; }

  /// Answers GETs of path (query included) with reply; others get 404.
  void Route(const std::string& path, Reply reply);
  /// The request lines seen so far ("GET /path").
  std::vector<std::string> Requests();

 private:
  void Serve(int fd) override;

  SSL_CTX* ctx_ = nullptr;
  std::string ca_file_;
  std::mutex mu_;
  std::map<std::string, Reply> routes_;
  std::vector<std::string> requests_;
};

}  // namespace tessaro::update::testing
