/*
 * Builds the token stream answering one batch or RPC call. Each statement's closing DONE is held
 * in pending_ rather than written at once, because whether it carries the "more" bit depends on
 * what comes next. flush writes the held DONE with "more" whenever another token follows, and
 * Finish writes the final one. Statement and DatabaseChange append tokens, Attention drops the
 * held DONE, and Finish comes last, ending the stream and returning its bytes.
 */
#include "sim/encoder.h"

#include "base/format.h"

namespace tessaro::sim {

void ReplyEncoder::flush() {
  if (!pending_) return;
  // The held DONE always gets kDoneMore here, since flush runs only when another token is about to
  // follow; inside a procedure it is a DONEINPROC.
  w_.Done(in_proc_ ? tds::kDoneInProc : tds::kDone, pending_->status | tds::kDoneMore, pending_->count);
  pending_.reset();
}

// Example: Count items 3 then 5 write DONE(3, more) and hold 5, which Finish then writes without
// "more".
void ReplyEncoder::done(uint16_t status, uint64_t count) {
  flush();
  pending_ = Pending{status, count};
}

void ReplyEncoder::Statement(const Reply& reply, Session& session) {
  bool ended = false;
  auto message = [&](const SqlMessage& m) {
    tds::ServerMessage sm{m.number, m.state, m.severity, m.text, server_, "", 1};
    return sm;
  };
  for (const auto& item : reply.items) {
    using K = Reply::Item::Kind;
    switch (item.kind) {
      case K::Rows:
        flush();
        w_.ColMetadata(item.rows.columns);
        for (const auto& row : item.rows.rows) w_.Row(item.rows.columns, row);
        done(tds::kDoneCount, item.rows.rows.size());
        ended = true;
        break;
      case K::Count:
        done(tds::kDoneCount, static_cast<uint64_t>(item.count));
        ended = true;
        break;
      case K::Info:
        flush();
        w_.Info(message(item.message));
        // A reply ending with a message still needs a closing DONE, which the check after the loop
        // adds.
        ended = false;
        break;
      case K::Error:
        flush();
        w_.Error(message(item.message));
        done(tds::kDoneError, 0);
        error_ = true;
        ended = true;
        break;
      case K::Database: {
        flush();
        std::string from = session.database;
        session.database = item.database;
        w_.EnvChange(tds::kEnvDatabase, item.database, from);
        w_.Info({5701, 2, 0, base::Sprintf("Changed database context to '%s'.", item.database), server_, "", 1});
        ended = false;
        break;
      }
    }
  }
  // This covers an empty reply or one ending in Info or Database items: a bare DONE closes the
  // statement.
  if (!ended) done(0, 0);
}

void ReplyEncoder::DatabaseChange(const std::string& to, const std::string& from) {
  flush();
  w_.EnvChange(tds::kEnvDatabase, to, from);
}

void ReplyEncoder::Attention() {
  // Tokens already written stay; only the held DONE is discarded, so the attention DONE ends the
  // stream.
  pending_.reset();
  attention_ = true;
}

std::string ReplyEncoder::Finish(bool last) {
  if (attention_) {
    // A cancelled request ends with one DONE carrying the attention bit.
    w_.Done(tds::kDone, tds::kDoneAttention, 0);
    return w_.Take();
  }
  if (in_proc_) {
    // The held DONE gets "more" because RETURNSTATUS and DONEPROC follow; the return status is 1
    // if any statement failed.
    flush();
    w_.ReturnStatus(error_ ? 1 : 0);
    w_.Done(tds::kDoneProc, static_cast<uint16_t>((error_ ? tds::kDoneError : 0) | (last ? 0 : tds::kDoneMore)), 0);
  } else if (pending_) {
    // The held DONE is the last token, so it is written with its own status and no "more" bit.
    w_.Done(tds::kDone, pending_->status, pending_->count);
    pending_.reset();
  } else {
    w_.Done(tds::kDone, error_ ? tds::kDoneError : 0, 0);
  }
  return w_.Take();
}

}  // namespace tessaro::sim
