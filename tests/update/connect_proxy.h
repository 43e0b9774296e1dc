#pragma once
// A small HTTP CONNECT proxy on 127.0.0.1 for tests: it tunnels to
// loopback ports only and records each CONNECT line with the credentials
// it carried. One tunnel at a time.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::update::testing {

class ConnectProxy {
 public:
  ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;
  ~ConnectProxy();

  bool ok() const { return listen_fd_ >= 0; }
  /// "http://user:password@127.0.0.1:PORT", or without user information.
  std::string URL(const std::string& userinfo = {}) const;
  /// "CONNECT host:port" and the Proxy-Authorization value of each tunnel.
  std::vector<std::pair<std::string, std::string>> Tunnels();

 private:
  void serve();
  void tunnel(int client);

  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> tunnels_;
  std::thread thread_;
};

}  // namespace tessaro::update::testing
