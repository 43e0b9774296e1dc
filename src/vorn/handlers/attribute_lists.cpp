#include "vorn/handlers/attribute_lists.h"

#include <algorithm>
#include <string>

#include "base/format.h"
#include "log/log.h"

namespace tessaro::vorn {
namespace {

// The rows of the table: an attribute of a kind, read literally unless
// said otherwise.
AttributeSpec attrText(std::string_view name, Reading r = Reading::Literal) { return {name, AttrKind::Text, r}; }
AttributeSpec attrBool(std::string_view name) { return {name, AttrKind::Bool, Reading::Literal}; }
AttributeSpec attrNumber(std::string_view name, Reading r = Reading::Literal) { return {name, AttrKind::Number, r}; }
AttributeSpec attrList(std::string_view name, Reading r = Reading::Literal) { return {name, AttrKind::List, r}; }
// Accepted and never read: anything goes.
AttributeSpec attrUnread(std::string_view name, AttrKind kind = AttrKind::Text) {
  return {name, kind, Reading::Unread};
}
// Read with the target's variables.
AttributeSpec attrTextVar(std::string_view name) { return attrText(name, Reading::Variables); }

// What the server keeps of the texts it stores in sysname and
// nvarchar(128) parameters and columns.
constexpr size_t kSysnameLength = 128;

// A step action as the Agent value parser reads it: exactly one of three
// words (any other is written as 0, which the server refuses).
AttributeSpec attrStepAction(std::string_view name) { return attrText(name).OneOf({"next", "failure", "success"}); }

}  // namespace

AttributeSpec AttributeSpec::OneOf(std::initializer_list<std::string_view> set, Letters how,
                                   std::string_view refusal) const {
  AttributeSpec s = *this;
  s.values = set;
  s.letters = how;
  s.outsideSet = refusal;
  return s;
}

AttributeSpec AttributeSpec::AtMost(size_t length, LengthUnit how, std::string_view refusal) const {
  AttributeSpec s = *this;
  s.maxLength = length;
  s.unit = how;
  s.tooLong = refusal;
  return s;
}

AttributeSpec AttributeSpec::NotBlank(std::string_view refusal) const {
  AttributeSpec s = *this;
  s.blank = refusal;
  return s;
}

AttributeSpec AttributeSpec::AsWritten() const {
  AttributeSpec s = *this;
  s.asWritten = true;
  return s;
}

std::vector<std::string_view> AttributeList::names() const {
  std::vector<std::string_view> out;
  out.reserve(attributes.size());
  for (const AttributeSpec& a : attributes) out.push_back(a.name);
  return out;
}

const AttributeSpec& AttributeList::attribute(std::string_view name) const {
  auto it = std::find_if(attributes.begin(), attributes.end(), [&](const AttributeSpec& a) { return a.name == name; });
  if (it == attributes.end()) log::Fatal("no attribute ", name, " in the list of ", type);
  return *it;
}

const std::vector<AttributeList>& HandlerAttributeLists() {
  using enum OtherAttributes;
  static const std::vector<AttributeList> lists{
      {"agent", {attrNumber("max_history"), attrNumber("max_job_history")}, Refused},
      {"agent_alert",
       {attrText("name"), attrUnread("ensure"), attrNumber("message_id", Reading::Variables),
        attrNumber("severity", Reading::Variables), attrBool("enabled"), attrText("delay_between_responses"),
        attrText("notification_message")
            .AtMost(512, LengthUnit::CodePoints, "notification_message must be 512 characters or less"),
        attrBool("include_event_description"), attrUnread("database"), attrUnread("event_description_keyword"),
        attrText("job_name"), attrList("email_operators", Reading::Variables)},
       Refused},
      {"agent_job",
       {attrText("job"), attrBool("enabled"), attrText("owner"),
        attrText("notify_on")
            .OneOf({"never", "success", "failure", "completion"}, Letters::AnyCase,
                   "invalid notify level: {lower}; want never, success, failure or completion"),
        attrText("operator")},
       Refused},
      {"agent_job_schedule",
       {attrText("schedule"), attrText("job"), attrText("interval"),
        attrText("frequency")
            .OneOf({"once", "daily", "weekly"}, Letters::Exact,
                   "unknown frequency: {value}; want once, daily, or weekly"),
        attrText("start_date"), attrText("end_date"), attrText("start_time"), attrText("end_time"), attrList("days"),
        attrText("jitter"), attrText("jitter_name")},
       Refused},
      {"agent_job_step",
       {attrText("step"), attrText("job"), attrText("database"), attrNumber("step_id"), attrText("command"),
        attrBool("capture_output"), attrStepAction("on_success"), attrStepAction("on_failure"),
        // The subsystems any version of SQL Server Agent names.
        attrText("subsystem")
            .OneOf({"TSQL", "CmdExec", "PowerShell", "SSIS", "ActiveScripting", "Snapshot", "LogReader", "Distribution",
                    "Merge", "QueueReader", "ANALYSISQUERY", "ANALYSISCOMMAND"},
                   Letters::AnyCase),
        attrNumber("retry_interval"), attrNumber("retry_attempts")},
       Refused},
      // The operator's address is an nvarchar(100) parameter.
      {"agent_operator",
       {attrText("name"), attrText("email").AtMost(100), attrText("email_address").AtMost(100)},
       Ignored},
      {"configuration",
       {attrText("name"), attrNumber("value")},
       Ignored,
       {"present", "alter"},
       "absent isn't supported for sys.configurations"},
      {"database",
       {attrTextVar("database"), attrTextVar("name"),
        attrTextVar("owner").NotBlank("database '{name}' owner can't be blank"), attrBool("rcsi"),
        attrTextVar("recovery_model")
            .OneOf({"SIMPLE", "FULL", "BULK_LOGGED"}, Letters::AnyCase,
                   "database '{name}' recovery_model must be SIMPLE, FULL or BULK_LOGGED")
            .NotBlank("database '{name}' recovery_model can't be blank"),
        attrNumber("compatibility_level", Reading::Variables)},
       Refused,
       {},
       {},
       {"name", "database"}},
      {"database_permission",
       {attrTextVar("database"), attrTextVar("user"), attrTextVar("permission"), attrUnread("schema"),
        attrUnread("object")},
       Ignored},
      {"database_role", {attrTextVar("role"), attrTextVar("database"), attrTextVar("owner")}, Refused},
      {"database_role_member", {attrTextVar("database"), attrTextVar("user"), attrTextVar("role")}, Refused},
      {"database_user",
       {attrTextVar("user"), attrTextVar("database"), attrTextVar("default_schema"), attrUnread("login"),
        attrUnread("disabled", AttrKind::Bool)},
       Refused},
      {"linked_login",
       {attrTextVar("server"), attrTextVar("login"), attrBool("use_self"), attrText("remote_login"),
        attrText("tessaro_credential")},
       Refused},
      // The creation texts are sysname or nvarchar(128) parameters of
      // sp_addlinkedserver, the data source an nvarchar(4000) one, sent as
      // written; the collation an option value of nvarchar(128).
      {"linked_server",
       {attrText("name"), attrText("product").AtMost(kSysnameLength).AsWritten(),
        attrText("provider").AtMost(kSysnameLength).AsWritten(), attrText("data_source").AtMost(4000).AsWritten(),
        attrText("catalog").AtMost(kSysnameLength).AsWritten(), attrText("database").AtMost(kSysnameLength).AsWritten(),
        attrBool("data_access"), attrNumber("connect_timeout"),
        attrNumber("query_timeout"), attrBool("rpc"), attrBool("rpc_out"), attrBool("msdtc"),
        attrBool("collation_compatible"), attrBool("use_remote_collation"), attrBool("lazy_schema_validation"),
        attrText("collation_name").AtMost(kSysnameLength)},
       Refused},
      {"login",
       {attrTextVar("login"), attrTextVar("name"), attrBool("disabled"), attrText("tessaro_credential"),
        attrText("sid"), attrText("default_database"), attrBool("check_policy"), attrBool("check_expiration")},
       Refused},
      {"object_permission",
       {attrTextVar("database"), attrTextVar("schema"), attrTextVar("object"), attrTextVar("user"),
        attrTextVar("permission")},
       Ignored},
      {"query_store",
       {attrTextVar("database"),
        attrUnread("enabled", AttrKind::Any),
        {"size_map", AttrKind::Map, Reading::Variables},
        attrNumber("size_mb")},
       Refused},
      {"schema", {attrTextVar("schema"), attrTextVar("database"), attrTextVar("owner")}, Refused},
      {"schema_permission",
       {attrTextVar("database"), attrTextVar("schema"), attrTextVar("user"), attrTextVar("permission")},
       Ignored},
      {"server_permission", {attrTextVar("login"), attrTextVar("permission"), attrUnread("login_name")}, Refused},
      {"server_role_member",
       {attrTextVar("login"), attrTextVar("role"), attrUnread("login_name"), attrUnread("role_name")},
       Refused},
      {"sql_script",
       {attrTextVar("test_query"), attrTextVar("script_file"), attrTextVar("script"), attrTextVar("file"),
        attrTextVar("database"), attrNumber("expected_rows")},
       ScriptVariables,
       {"present"},
       "sql_script resources ensure must be 'present'"},
  };
  return lists;
}

const AttributeList& HandlerAttributeList(std::string_view type) {
  const auto& lists = HandlerAttributeLists();
  auto it = std::find_if(lists.begin(), lists.end(), [&](const AttributeList& l) { return l.type == type; });
  if (it == lists.end()) log::Fatal("no attribute list for resource type ", type);
  return *it;
}

base::Error RefuseOtherAttributes(const ResourceBlock& rb, std::string_view type) {
  const AttributeList& list = HandlerAttributeList(type);
  if (list.others != OtherAttributes::Refused) return {};
  base::Error err = rb.allowedFields(list.names());
  if (!err) return err;
  // The user is told what the type does take, sorted, ensure aside.
  std::vector<std::string_view> known;
  for (std::string_view n : list.names())
    if (n != "ensure") known.push_back(n);
  std::sort(known.begin(), known.end());
  std::string names;
  for (std::string_view n : known) names += (names.empty() ? "" : ", ") + std::string(n);
  return base::Errorf("%s (known attributes: %s; see docs/resources.md)", err.Message(), names);
}

std::string JoinedSet(const std::vector<std::string_view>& set) {
  std::string out;
  for (size_t i = 0; i < set.size(); ++i) {
    if (i > 0) out += i + 1 == set.size() ? " or " : ", ";
    out += set[i];
  }
  return out;
}

}  // namespace tessaro::vorn
