#pragma once
// The listening half of the test servers: a socket on a free port of
// 127.0.0.1 and a thread that hands each connection, one at a time, to
// Serve until the server stops.

#include <thread>

namespace tessaro::update::testing {

class LoopbackServer {
 public:
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  virtual ~LoopbackServer();

  /// False when the server could not start.
  bool ok() const { return listen_fd_ >= 0; }
  int port() const { return port_; }

 protected:
  LoopbackServer() = default;
  /// Listens and starts the thread; call at the end of the constructor.
  void Start();
  /// Ends the thread; call first in the destructor of the derived class.
  void Stop();
  /// Handles one connection; the caller closes fd afterwards.
  virtual void Serve(int fd) = 0;
  /// Readable once the server stops: long handlers poll it too.
  int stop_fd() const { return stop_[0]; }

 private:
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
};

}  // namespace tessaro::update::testing
