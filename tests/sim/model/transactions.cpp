// What the transaction statements do to the state: the session model
// counts @@TRANCOUNT with its recognisers "session.begin_tran",
// "session.commit", "session.rollback" and "session.rollback_open"; these
// marks make a connection's changes undone by its rollback, or when it
// leaves with its transaction open (see State::BeginWork).

#include "sim/registry.h"

namespace tessaro::sim {
namespace {

void RegisterTransactions(Registry& r) {
  r.Transaction("session.begin_tran", Work::Begin);
  r.Transaction("session.commit", Work::Commit);
  r.Transaction("session.rollback", Work::Rollback);
  r.Transaction("session.rollback_open", Work::Rollback);
}

SIM_RECOGNISERS(RegisterTransactions);

}  // namespace
}  // namespace tessaro::sim
