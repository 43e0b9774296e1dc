#pragma once
// Turns statement replies into the token stream of one request, keeping
// the DONE tokens' "more" bits and the procedure framing right.

#include <cstdint>
#include <optional>
#include <string>

#include "sim/reply.h"
#include "sim/session.h"
#include "sim/tds/tokens.h"

namespace tessaro::sim {

/// Collects the tokens answering one batch or one RPC call.
class ReplyEncoder {
 public:
  /// in_procedure: statement DONEs are DONEINPROC and Finish closes with
  /// RETURNSTATUS and DONEPROC (with "more" when another call follows). server_name signs the messages.
  ReplyEncoder(bool in_procedure, std::string server_name)
      : in_proc_(in_procedure), server_(std::move(server_name)) {}

  /// Appends one statement's reply; database items move the session.
  void Statement(const Reply& reply, Session& session);
  /// Appends an ENVCHANGE of the database without a message.
  void DatabaseChange(const std::string& to, const std::string& from);
  /// Appends a DONE with the attention bit (a cancelled request).
  void Attention();
  /// The whole stream: the last DONE without "more", or the procedure's
  /// RETURNSTATUS and DONEPROC (with "more" when another call follows).
  std::string Finish(bool last = true);

 private:
  void done(uint16_t status, uint64_t count);
  void flush();
  bool in_proc_;
  std::string server_;
  tds::TokenWriter w_;
  struct Pending {
    uint16_t status;
    uint64_t count;
  };
  std::optional<Pending> pending_;
  bool error_ = false;
  bool attention_ = false;
};

}  // namespace tessaro::sim
