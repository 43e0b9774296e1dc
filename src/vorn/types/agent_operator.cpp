// The Agent operator handler: one operator and its e-mail address, which is
// compared exactly (letter case counts). Other attributes are accepted and
// have no effect.

#include "vorn/types/agent_operator.h"

#include "base/format.h"
#include "ormo/operators.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/kit/agent_text.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_contract.h"
#include "vorn/plan/server_refusals.h"
#include "vorn/types/type_description.h"
#include "vorn/types/resource_key.h"

namespace tessaro::vorn {

// The operator's address is an nvarchar(100) parameter.
const AttributeList& agentOperatorAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{
      "agent_operator",
      {attrName("name"), attrText("email").AtMost(100).Required(Need::UnlessAbsent, {}, "email_address"),
       attrText("email_address").AtMost(100)},
      Ignored,
      {},
      {},
      {"name"}};
  return rows;
}

OperatorReading readAgentOperator(const ResourceBlock& rb, const ParseContext& ctx) {
  OperatorReading out;
  AttributeReader r(rb, ctx);
  if (auto name = r.ObjectName()) out.name = *name;
  // A reserved Agent name is refused only when the operator is meant to exist, so a resource with
  // ensure absent is not faulted for its name.
  if (base::Error e = RefuseAgentName("@name", out.name); e && rb.Ensure != "absent") r.Fault(e);
  // The address is the first of the two that is given and not empty.
  auto email = r.Text("email", Trim::Yes);
  auto address = r.Text("email_address", Trim::Yes);
  // Records whether reading the attributes raised no fault, so the missing-address fault below is
  // added only when no earlier fault already explains an empty address.
  bool read = r.Faults().empty();
  // Example: email "  " trims to empty and email_address "ops@x" is given, so email_address wins;
  // with both empty or absent the address is "".
  out.email = email && !email->empty() ? *email : address.value_or("");
  if (rb.Ensure != "absent" && read && out.email.empty()) {
    // Read again with an empty ParseContext to tell an attribute that is present but empty, which
    // gets the "missing or empty" fault, from one that ReadFirstOf cannot read, whose own error is
    // reported.
    auto missing = ReadFirstOf(rb, ParseContext{}, {"email", "email_address"});
    r.Fault(missing ? vorn::Fault(base::New("'email' is missing or empty")) : missing.error());
  }
  r.ReadTheRest();
  r.Finish(out);
  return out;
}

ProcessResult processAgentOperator(const OperatorReading& want, const HandlerTarget& t) {
  const ormo::Server& srv = t.srv;
  HandlerRun run(srv, t.apply, "msdb");
  if (!srv.HasAgent()) return run.Done();
  if (base::Error err = want.First()) return run.Fail(err);
  const std::string* name = &want.name;
  auto [op, err] = ormo::GetAgentOperator(srv, *name);
  if (err) return run.Fail(base::Wrap("getagentoperator", err));

  // The Quoter keeps a quoting failure in Err, which is checked after each statement is built and
  // before the statement is recorded or run.
  agenttext::Quoter q;
  if (want.ensure == "absent") {
    if (!op.Exists) return run.Done();
    std::string drop = "EXEC [msdb].[dbo].[sp_delete_operator] @name = " + q(*name) + ";";
    if (q.Err) return run.Fail(q.Err);
    run.Change(base::Sprintf("Agent Operator: '%s' is present; should be ABSENT", *name), drop, "drop-s.execute",
               Tone::Removal);
    return run.Done();
  }

  const std::string* email = &want.email;
  if (!op.Exists) {
    // An ensure other than present, such as alter, leaves a missing operator uncreated.
    if (want.ensure != "present") return run.Done();
    std::string add = "EXEC msdb.dbo.sp_add_operator @name = " + q(*name) + ", @email_address = " + q(*email) + ";";
    if (q.Err) return run.Fail(q.Err);
    run.Change(base::Sprintf("Agent Operator: '%s' is absent; should be PRESENT", *name), add, "create-s.execute");
    return run.Done();
  }
  // An exact comparison, so "Ops@x" against "ops@x" still sends an update.
  if (op.EmailAddress == *email) return run.Done();
  // The update names the operator by the name the server returned, op.Name, not the configured
  // one.
  std::string update =
      "EXEC msdb.dbo.sp_update_operator @name = " + q(op.Name) + ", @email_address = " + q(*email) + ";";
  if (q.Err) return run.Fail(q.Err);
  run.Change(base::Sprintf("Agent Operator: '%s' email is '%s'; should be '%s'", *name, op.EmailAddress, *email),
             update, "alter-s.execute");
  return run.Done();
}

TypeDescription agentOperatorType() {
  TypeDescription d = Describe<OperatorReading, readAgentOperator, processAgentOperator>(
      "agent_operator", [](const ResourceBlock& rb, const ParseContext&) { return NamedKey(rb, "/agent/operator/"); },
      agentOperatorAttributeRows);
  d.creates = [](const ResourceReading& r) {
    return std::vector<ServerObject>{{ObjectKind::Operator, As<OperatorReading>(r).name}};
  };
  return d;
}

}  // namespace tessaro::vorn
