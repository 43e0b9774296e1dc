/*
 * Builds one static table of the attributes each resource type's handler reads. Each row comes
 * from a small helper and is refined by chained builder methods that each return a modified copy,
 * so a row like attrText(name).OneOf(...).Sends(...) is assembled left to right. Lookups by type
 * and by attribute name scan the table in order and end the process through log::Fatal when
 * nothing matches. RefuseOtherAttributes gives a list's names to a resource block as its allowed
 * fields and extends any refusal with the sorted names the type takes. JoinedSet renders a fixed
 * set the way messages name it.
 */
#include "vorn/handlers/attribute_lists.h"

#include <algorithm>
#include <string>

#include "base/format.h"
#include "log/log.h"
#include "vorn/name_length.h"

namespace tessaro::vorn {
namespace {

// The rows of the table: an attribute of a kind, read literally unless
// said otherwise.
AttributeSpec attrText(std::string_view name, Reading r = Reading::Literal) { return {name, AttrKind::Text, r}; }
// Booleans take no reading argument, so every attrBool row is read literally.
AttributeSpec attrBool(std::string_view name) { return {name, AttrKind::Bool, Reading::Literal}; }
AttributeSpec attrNumber(std::string_view name, Reading r = Reading::Literal) { return {name, AttrKind::Number, r}; }
AttributeSpec attrList(std::string_view name, Reading r = Reading::Literal) { return {name, AttrKind::List, r}; }
// Accepted and never read: anything goes.
AttributeSpec attrUnread(std::string_view name, AttrKind kind = AttrKind::Text) {
  // The kind defaults to Text; the table passes Any and Bool where an unread attribute holds
  // another kind.
  return {name, kind, Reading::Unread};
}
// Read with the target's variables.
AttributeSpec attrTextVar(std::string_view name) { return attrText(name, Reading::Variables); }

// What the server keeps of the texts it stores in sysname and
// nvarchar(128) parameters and columns.
constexpr size_t kSysnameLength = kMaxNameLength;

// The largest value of the server's int parameters, the most rows an
// Agent history limit takes among them.
constexpr std::int64_t kMaxInt = 2147483647;
// The upper bound for max_history, max_job_history and step_id; it equals kMaxInt, so those ranges
// stop at the server's int range.
constexpr std::int64_t kMaxRows = kMaxInt;

// A step action: exactly one of three words, sent as the Agent numbers the
// action (quit with success 1, quit with failure 2, next step 3).
AttributeSpec attrStepAction(std::string_view name) {
  // Values and codes pair by position: next sends 3, failure 2 and success 1. Sends comes after
  // OneOf because it checks its count against the set already stored.
  return attrText(name).OneOf({"next", "failure", "success"}).Sends({3, 2, 1});
}

// An attribute that names a server object.
AttributeSpec attrName(std::string_view name, Reading r = Reading::Literal) { return attrText(name, r).Names(); }
// An object name evaluated with the target's variables.
AttributeSpec attrNameVar(std::string_view name) { return attrName(name, Reading::Variables); }

}  // namespace

// Each builder copies *this, sets its fields on the copy and returns it, leaving the receiver
// unchanged; the table chains refinements on temporaries this way. Here the given list replaces
// any earlier set, and an empty refusal is passed through as is.
AttributeSpec AttributeSpec::OneOf(std::initializer_list<std::string_view> set, Letters how,
                                   std::string_view refusal) const {
  AttributeSpec s = *this;
  s.values = set;
  s.letters = how;
  s.outsideSet = refusal;
  return s;
}

AttributeSpec AttributeSpec::Sends(std::initializer_list<std::int64_t> numbers) const {
  AttributeSpec s = *this;
  s.codes = numbers;
  // The set must already be in place: calling Sends before OneOf, or with a different count, ends
  // the process while the table is being built. With a three-word set, Sends({3, 2, 1}) passes and
  // Sends({1, 4}) would not.
  if (s.codes.size() != s.values.size()) log::Fatal("the codes of ", name, " do not match its set");
  return s;
}

AttributeSpec AttributeSpec::AtMost(size_t length, std::string_view refusal) const {
  AttributeSpec s = *this;
  s.maxLength = length;
  s.tooLong = refusal;
  return s;
}

// Stores the need, the refusal when the attribute is missing, and an alternative attribute name;
// the agent_operator row passes email_address as the alternative for email, with an empty refusal.
AttributeSpec AttributeSpec::Required(Need how, std::string_view refusal, std::string_view alternative) const {
  AttributeSpec s = *this;
  s.need = how;
  s.missing = refusal;
  s.orElse = alternative;
  return s;
}

// Sets the ranged flag together with both bounds, so a configured range can be told apart from
// untouched bounds; refusals may use {least}, {most} and {value}, as the table's texts do.
AttributeSpec AttributeSpec::Between(std::int64_t low, std::int64_t high, std::string_view refusal) const {
  AttributeSpec s = *this;
  s.ranged = true;
  s.least = low;
  s.most = high;
  s.outOfRange = refusal;
  return s;
}

// Adds one value accepted outside the range: max_history takes -1 for unlimited besides
// 1..kMaxRows.
AttributeSpec AttributeSpec::OrExactly(std::int64_t value) const {
  AttributeSpec s = *this;
  s.also = value;
  return s;
}

// Marks the text as a server object name; the table applies this through attrName and to the
// email_operators list.
AttributeSpec AttributeSpec::Names() const {
  AttributeSpec s = *this;
  s.objectName = true;
  return s;
}

AttributeSpec AttributeSpec::NotBlank(std::string_view refusal) const {
  AttributeSpec s = *this;
  s.blank = refusal;
  return s;
}

// Names come out in table order, with any duplicates kept; RefuseOtherAttributes hands them
// straight to allowedFields.
std::vector<std::string_view> AttributeList::names() const {
  std::vector<std::string_view> out;
  out.reserve(attributes.size());
  for (const AttributeSpec& a : attributes) out.push_back(a.name);
  return out;
}

const AttributeSpec& AttributeList::attribute(std::string_view name) const {
  // The first attribute with an equal name wins; the comparison is exact, so letter case matters.
  auto it = std::find_if(attributes.begin(), attributes.end(), [&](const AttributeSpec& a) { return a.name == name; });
  if (it == attributes.end()) log::Fatal("no attribute ", name, " in the list of ", type);
  return *it;
}

const std::vector<AttributeList>& HandlerAttributeLists() {
  using enum OtherAttributes;
  // The table is built on the first call as a function-local static, which C++ initializes once
  // even with concurrent callers. It is then returned by reference for the life of the program, so
  // references from HandlerAttributeList stay valid. Each row gives the type, its attributes, what
  // happens to other attributes, the allowed ensures (empty means all three), the refusal of
  // another ensure, and the name attributes. The builders' Fatal checks run during this
  // initialization.
  static const std::vector<AttributeList> lists{
      {"agent",
       {attrNumber("max_history")
            .Between(1, kMaxRows, "max_history must be {also} for unlimited or {least}..{most,}: {value}")
            .OrExactly(-1),
        attrNumber("max_job_history").Between(1, kMaxRows, "{attr} must be {least}..max_history: {value}")},
       Refused},
      {"agent_alert",
       {attrName("name"), attrUnread("ensure"), attrNumber("message_id", Reading::Variables).Between(0, kMaxInt),
        attrNumber("severity", Reading::Variables)
            .Between(0, 25, "The specified '@{attr}' is invalid (valid values are: {least}..{most})."),
        attrBool("enabled"), attrText("delay_between_responses"),
        attrText("notification_message").AtMost(512, "{attr} must be {limit} characters or less"),
        attrBool("include_event_description"), attrUnread("database"), attrUnread("event_description_keyword"),
        attrName("job_name"), attrList("email_operators", Reading::Variables).Names()},
       Refused,
       {},
       {},
       {"name"}},
      {"agent_job",
       {attrName("job"), attrBool("enabled"), attrName("owner"),
        attrText("notify_on")
            .OneOf({"never", "success", "failure", "completion"}, Letters::AnyCase,
                   "invalid notify level: {lower}; want {set}"),
        attrName("operator")},
       Refused,
       {},
       {},
       {"job"}},
      {"agent_job_schedule",
       {attrName("schedule"), attrName("job").Required(Need::Always, "missing 'job' attribute"), attrText("interval"),
        attrText("frequency")
            .OneOf({"once", "daily", "weekly"}, Letters::Exact,
                   "unknown frequency: {value}; want {set,}")
            .Sends({1, 4, 8}),
        attrText("start_date"), attrText("end_date"), attrText("start_time"), attrText("end_time"), attrList("days"),
        attrText("jitter"), attrText("jitter_name")},
       Refused,
       {},
       {},
       {"schedule"}},
      {"agent_job_step",
       {attrName("step").Required(Need::UnlessAbsent, "missing 'step' attribute"),
        attrName("job").Required(Need::Always, "missing 'job' attribute"), attrName("database"),
        attrNumber("step_id")
            .Required(Need::Always, "missing 'id' attribute")
            .Between(1, kMaxRows, "{attr} must be {least} or more: {value}"),
        attrText("command"), attrBool("capture_output"), attrStepAction("on_success"), attrStepAction("on_failure"),
        // The subsystems any version of SQL Server Agent names.
        attrText("subsystem")
            .OneOf({"TSQL", "CmdExec", "PowerShell", "SSIS", "ActiveScripting", "Snapshot", "LogReader", "Distribution",
                    "Merge", "QueueReader", "ANALYSISQUERY", "ANALYSISCOMMAND"},
                   Letters::AnyCase),
        attrNumber("retry_interval")
            .Between(0, 9999, "The specified '@{attr}' is invalid (valid values are: {least}..{most})."),
        attrNumber("retry_attempts")
            .Between(0, 9999, "The specified '@{attr}' is invalid (valid values are: {least}..{most}).")},
       Refused},
      // The operator's address is an nvarchar(100) parameter.
      {"agent_operator",
       {attrName("name"), attrText("email").AtMost(100).Required(Need::UnlessAbsent, {}, "email_address"),
        attrText("email_address").AtMost(100)},
       Ignored,
       {},
       {},
       {"name"}},
      {"configuration",
       {attrText("name"), attrNumber("value").Required(Need::Always)},
       Ignored,
       {"present", "alter"},
       "absent isn't supported for sys.configurations"},
      {"database",
       {attrNameVar("database"), attrNameVar("name"),
        attrNameVar("owner").NotBlank("database '{name}' owner can't be blank"), attrBool("rcsi"),
        attrTextVar("recovery_model")
            .OneOf({"SIMPLE", "FULL", "BULK_LOGGED"}, Letters::AnyCase,
                   "database '{name}' {attr} must be {set}")
            .NotBlank("database '{name}' recovery_model can't be blank"),
        attrNumber("compatibility_level", Reading::Variables)},
       Refused,
       {},
       {},
       {"name", "database"}},
      {"database_permission",
       {attrNameVar("database").Required(Need::Always), attrNameVar("user").Required(Need::Always), attrTextVar("permission").Required(Need::Always), attrUnread("schema"),
        attrUnread("object")},
       Ignored},
      {"database_role", {attrNameVar("role").Required(Need::Always), attrNameVar("database").Required(Need::Always), attrNameVar("owner")}, Refused},
      {"database_role_member", {attrNameVar("database").Required(Need::Always), attrNameVar("user").Required(Need::Always), attrNameVar("role").Required(Need::Always)}, Refused},
      {"database_user",
       {attrNameVar("user").Required(Need::Always), attrNameVar("database").Required(Need::Always), attrNameVar("default_schema"), attrUnread("login"),
        attrUnread("disabled", AttrKind::Bool)},
       Refused},
      {"linked_login",
       {attrNameVar("server").Required(Need::Always), attrNameVar("login"), attrBool("use_self"), attrName("remote_login"),
        attrText("tessaro_credential")},
       Refused,
       {},
       {},
       {"server"}},
      // The creation texts are sysname or nvarchar(128) parameters of
      // sp_addlinkedserver, the data source an nvarchar(4000) one, sent as
      // written; the collation an option value of nvarchar(128).
      {"linked_server",
       {attrName("name"), attrText("product").AtMost(kSysnameLength), attrText("provider").AtMost(kSysnameLength),
        attrText("data_source").AtMost(4000), attrText("catalog").AtMost(kSysnameLength),
        attrText("database").AtMost(kSysnameLength), attrBool("data_access"),
        attrNumber("connect_timeout").Between(0, kMaxInt), attrNumber("query_timeout").Between(0, kMaxInt),
        attrBool("rpc"), attrBool("rpc_out"), attrBool("msdtc"),
        attrBool("collation_compatible"), attrBool("use_remote_collation"), attrBool("lazy_schema_validation"),
        attrText("collation_name").AtMost(kSysnameLength)},
       Refused,
       {},
       {},
       {"name"}},
      {"login",
       {attrNameVar("login"), attrNameVar("name"), attrBool("disabled"), attrText("tessaro_credential"),
        attrText("sid"), attrNameVar("default_database"), attrBool("check_policy"), attrBool("check_expiration")},
       Refused,
       {},
       {},
       {"name", "login"}},
      {"object_permission",
       {attrNameVar("database").Required(Need::Always), attrNameVar("schema").Required(Need::Always), attrNameVar("object").Required(Need::Always), attrNameVar("user").Required(Need::Always),
        attrTextVar("permission").Required(Need::Always)},
       Ignored},
      {"query_store",
       {attrNameVar("database"),
        attrUnread("enabled", AttrKind::Any),
        {"size_map", AttrKind::Map, Reading::Variables},
        attrNumber("size_mb")},
       Refused,
       {},
       {},
       {"database"}},
      {"schema", {attrNameVar("schema").Required(Need::Always), attrNameVar("database").Required(Need::Always), attrNameVar("owner")}, Refused},
      {"schema_permission",
       {attrNameVar("database").Required(Need::Always), attrNameVar("schema").Required(Need::Always), attrNameVar("user").Required(Need::Always), attrTextVar("permission").Required(Need::Always)},
       Ignored},
      {"server_permission", {attrNameVar("login").Required(Need::Always), attrTextVar("permission").Required(Need::Always), attrUnread("login_name")}, Refused},
      {"server_role_member",
       {attrNameVar("login").Required(Need::Always), attrNameVar("role").Required(Need::Always), attrUnread("login_name"), attrUnread("role_name")},
       Refused},
      {"sql_script",
       {attrTextVar("test_query").Required(Need::Always), attrTextVar("script_file"), attrTextVar("script"), attrTextVar("file"),
        attrTextVar("database"), attrNumber("expected_rows")},
       ScriptVariables,
       {"present"},
       "sql_script resources ensure must be 'present'"},
  };
  return lists;
}

const AttributeList& HandlerAttributeList(std::string_view type) {
  const auto& lists = HandlerAttributeLists();
  // A linear scan compares the type exactly and returns the first match, so a later row with a
  // duplicated type would never be found.
  auto it = std::find_if(lists.begin(), lists.end(), [&](const AttributeList& l) { return l.type == type; });
  // Ends the process instead of returning an error, so callers must pass only types the table
  // lists.
  if (it == lists.end()) log::Fatal("no attribute list for resource type ", type);
  return *it;
}

base::Error RefuseOtherAttributes(const ResourceBlock& rb, std::string_view type) {
  // The list is resolved by type first, so an unlisted type ends the process before the block is
  // examined.
  return RefuseOtherAttributes(rb, HandlerAttributeList(type));
}

base::Error RefuseOtherAttributes(const ResourceBlock& rb, const AttributeList& list) {
  // Ignored and ScriptVariables lists accept any attribute, so only Refused types are checked.
  if (list.others != OtherAttributes::Refused) return {};
  base::Error err = rb.allowedFields(list.names());
  if (!err) return err;
  // The user is told what the type does take, sorted, ensure aside.
  std::vector<std::string_view> known;
  for (std::string_view n : list.names())
    if (n != "ensure") known.push_back(n);
  // Sorting makes the hint alphabetical regardless of table order; for agent_alert it starts
  // "database, delay_between_responses, email_operators".
  std::sort(known.begin(), known.end());
  std::string names;
  // A comma and space go before every name but the first; no known names give an empty string.
  for (std::string_view n : known) names += (names.empty() ? "" : ", ") + std::string(n);
  // The block's own message comes first, then the hint, for example for agent "... (known
  // attributes: max_history, max_job_history; see docs/resources.md)".
  return base::Errorf("%s (known attributes: %s; see docs/resources.md)", err.Message(), names);
}

std::string JoinedSet(const std::vector<std::string_view>& set) {
  std::string out;
  for (size_t i = 0; i < set.size(); ++i) {
    // The separator before item i is " or " when i is the last index and ", " otherwise.
    // {"SIMPLE", "FULL", "BULK_LOGGED"} gives "SIMPLE, FULL or BULK_LOGGED", two values give "a or
    // b", one value stands alone, and an empty set gives an empty string.
    if (i > 0) out += i + 1 == set.size() ? " or " : ", ";
    out += set[i];
  }
  return out;
}

}  // namespace tessaro::vorn
