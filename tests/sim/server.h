#pragma once
// The simulator's server: listens on 127.0.0.1, speaks TDS 7.4 to every
// client on its own thread and answers from one instance state.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  /// How many connections are served at once; a client beyond them is
  /// refused at login with error 17809. 0 takes half the process's
  /// descriptor limit, at most 4096.
  size_t max_connections = 0;
  /// PRELOGIN, the TLS handshake and LOGIN7 must be done this soon after a
  /// client connects, or the connection is closed.
  std::chrono::milliseconds login_timeout{30000};
  /// A logged-in connection is closed when its next request has not
  /// arrived whole this long after the last reply (or a reply cannot be
  /// sent for this long).
  std::chrono::milliseconds idle_timeout{600000};
  /// Starts a connection's thread (std::thread when empty); tests make it
  /// fail to see that the server goes on.
  std::function<std::thread(std::function<void()>)> start_thread;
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
  /// The connection limit in force (Options::max_connections resolved).
  size_t max_connections() const { return max_connections_; }
  /// "127.0.0.1:PORT".
  std::string Address() const;

  Journal& journal() { return journal_; }
  Faults& faults() { return faults_; }

  /// Runs fn(State&) under the state lock and returns its result.
  template <class F>
  auto WithState(F&& fn) {
    std::lock_guard lock(state_mu_);
    // fn may change the document however it likes: no index outlives it.
    struct Forget {
      State& s;
      ~Forget() { s.Changed(); }
    } forget{state_};
    return fn(state_);
  }

  /// Everything a connection thread shares with the server.
  struct Shared;

 private:
  Server() = default;
  void acceptLoop();
  // Starts serving (or refusing) an accepted socket; closes it when no
  // thread can take it.
  void admit(int fd);
  // Joins the threads of finished connections.
  void reap();
  void wake();

  State state_;
  std::mutex state_mu_;
  Journal journal_;
  Faults faults_;
  const Registry* registry_ = nullptr;
  std::shared_ptr<tds::TLSContext> tls_;
  std::unique_ptr<Shared> shared_;
  std::function<std::thread(std::function<void()>)> start_thread_;
  size_t max_connections_ = 0;

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};  // written when the server stops or a connection ends
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  struct Client {
    int fd = -1;  // closed by the connection's thread when it ends (-1 then)
    std::thread thread;
  };
  std::mutex clients_mu_;
  std::list<Client> clients_;
  std::vector<std::list<Client>::iterator> finished_;  // ended, not yet joined
  size_t serving_ = 0;   // connections counted against max_connections_
  size_t refusing_ = 0;  // connections being refused
  int next_id_ = 0;
};

}  // namespace tessaro::sim
