#pragma once
// The simulator's server: listens on 127.0.0.1, speaks TDS 7.4 to every
// client on its own thread and answers from one instance state.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/error.h"
#include "sim/fault.h"
#include "sim/journal.h"
#include "sim/registry.h"
#include "sim/state.h"

namespace tessaro::sim {

namespace tds {
class TLSContext;
}

/// How a server is started.
struct Options {
  /// Only loopback addresses are accepted: "127.0.0.1" (the default).
  std::string host = "127.0.0.1";
  /// 0 picks a free port.
  uint16_t port = 0;
  /// When set, the journal is also written there, one JSON object a line.
  std::string journal_file;
  /// PEM certificate and key: when both are set, TLS is offered.
  std::string cert_file;
  std::string key_file;
  /// The recognisers to answer with; the global registry when null.
  const Registry* registry = nullptr;
};

/// A running simulator. Stop (or the destructor) closes every connection
/// and joins every thread.
class Server {
 public:
  /// Prepares the state (every area's section check), binds, listens and
  /// starts accepting.
  static base::Result<std::unique_ptr<Server>> Start(State state, Options options = {});

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  /// Stops accepting, closes every connection and waits for the threads.
  void Stop();

  uint16_t port() const { return port_; }
  /// "127.0.0.1:PORT".
  std::string Address() const;

  Journal& journal() { return journal_; }
  Faults& faults() { return faults_; }

  /// Runs fn(State&) under the state lock and returns its result.
  template <class F>
  auto WithState(F&& fn) {
    std::lock_guard lock(state_mu_);
    return fn(state_);
  }

  /// Everything a connection thread shares with the server.
  struct Shared;

 private:
  Server() = default;
  void acceptLoop();

  State state_;
  std::mutex state_mu_;
  Journal journal_;
  Faults faults_;
  const Registry* registry_ = nullptr;
  std::shared_ptr<tds::TLSContext> tls_;
  std::unique_ptr<Shared> shared_;

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  struct Client {
    int fd;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::mutex clients_mu_;
  std::list<Client> clients_;
  int next_id_ = 0;
};

}  // namespace tessaro::sim
