#pragma once
// The protocol of one client connection, from PRELOGIN to the last request.

#include <atomic>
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
};

/// Serves one accepted socket until the client leaves, the connection is
/// dropped or the server stops. Does not close fd.
void ServeConnection(Server::Shared& shared, int fd, int id);

}  // namespace tessaro::sim
