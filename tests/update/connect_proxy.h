#pragma once
// A small HTTP CONNECT proxy on 127.0.0.1 for tests: it tunnels to
// loopback ports only and records each CONNECT line with the credentials
// it carried. One tunnel at a time.

#include <mutex>
#include <string>
#include <vector>

#include "update/loopback_server.h"

namespace tessaro::update::testing {

class ConnectProxy : public LoopbackServer {
 public:
  ConnectProxy() { Start(); }
  ~ConnectProxy() override { Stop(); }

  /// "http://user:password@127.0.0.1:PORT", or without user information.
  std::string URL(const std::string& userinfo = {}) const;
  /// "CONNECT host:port" and the Proxy-Authorization value of each tunnel.
  std::vector<std::pair<std::string, std::string>> Tunnels();

 private:
  void Serve(int client) override;

  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> tunnels_;
};

}  // namespace tessaro::update::testing
