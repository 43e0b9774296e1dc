#include "ormo/agent/step.h"

#include "base/format.h"
#include "ormo/quote.h"

namespace tessaro::ormo::agent {

JobStep NewJobStep(const Server* server) {
  JobStep s;
  s.Database = "master";
  s.Subsystem = "TSQL";
  s.SuccessAction = ActionNext;
  s.FailureAction = ActionQuitFailure;
  s.server = server;
  return s;
}

base::Result<std::string> JobStep::MakeAddStatement() const {
  std::string out = "dbo.sp_add_jobstep";
  base::Error err;
  // Appends the text parameter quoted by quote; the first failure sticks.
  auto text = [&](const char* format, auto quote, const std::string& value) {
    auto quoted = quote(value);
    if (!quoted) {
      if (!err) err = quoted.error();
      return;
    }
    out += base::Sprintf(format, *quoted);
  };
  text(" @job_name=%s", QuoteString, Job);
  text(", @step_name=%s", QuoteString, Name);
  out += base::Sprintf(", @step_id=%d", ID);
  out += base::Sprintf(", @on_success_action=%d", SuccessAction.value);
  if (FailureAction.value != 0) out += base::Sprintf(", @on_fail_action=%d", FailureAction.value);
  text(", @subsystem=%s", QuoteString, Subsystem);
  if (!Database.empty()) text(", @database_name=%s", QuoteString, Database);
  if (!Proxy.empty()) text(", @proxy_name=%s", QuoteString, Proxy);
  if (Flags != 0) out += base::Sprintf(", @flags=%d", Flags);
  if (RetryAttempts != 0) out += base::Sprintf(", @retry_attempts=%d", RetryAttempts);
  if (RetryInterval != 0) out += base::Sprintf(", @retry_interval=%d", RetryInterval);
  // The command is free nvarchar(max) text: a Unicode literal keeps every
  // character whatever the server's code page.
  if (!Command.empty()) text(",\r\n    @command=%s", QuoteUnicode, Command);
  if (err) return base::Fail(base::Wrap("makeaddstatement", err));
  return out;
}

}  // namespace tessaro::ormo::agent
