#pragma once
// The protocol of one client connection, from PRELOGIN to the last request.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

#include "sim/fault.h"
#include "sim/journal.h"
#include "sim/registry.h"
#include "sim/server.h"
#include "sim/state.h"
#include "sim/tds/tls.h"

namespace tessaro::sim {

struct Server::Shared {
  State& state;
  std::mutex& state_mu;
  const Registry& registry;
  Journal& journal;
  Faults& faults;
  std::shared_ptr<tds::TLSContext> tls;  // null without a certificate
  std::atomic<bool>& stopping;
  std::chrono::milliseconds login_timeout;
  std::chrono::milliseconds idle_timeout;
  size_t max_connections;
};

/// Whether an accepted connection is served, or refused at login because
/// the server serves as many as it may.
enum class Admission { Serve, Refuse };

/// Serves one accepted socket until the client leaves, the connection is
/// dropped, a time limit passes or the server stops. Does not close fd.
/// Throws nothing: a failure ends this connection alone.
void ServeConnection(Server::Shared& shared, int fd, int id, Admission admission);

}  // namespace tessaro::sim
