// The linked server handler: adds a missing linked server with
// sp_addlinkedserver and its options, drops one that must be absent with its
// login mappings, and converges up to ten options of an existing one with
// sp_serveroption. Every statement runs in master. Names and texts go as
// Unicode literals; option names and values are fixed ASCII words.

#include "vorn/types/linked_server.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "ormo/linkedservers.h"
#include "ormo/quote.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_contract.h"
#include "vorn/types/type_description.h"
#include "vorn/types/resource_key.h"
#include "vorn/plan/server_refusals.h"

namespace tessaro::vorn {

// The creation texts are sysname or nvarchar(128) parameters of
// sp_addlinkedserver, the data source an nvarchar(4000) one, sent as
// written; the collation an option value of nvarchar(128).
const AttributeList& linkedServerAttributeRows() {
  using enum OtherAttributes;
  // Built once on first call. The two time-outs are the only Number rows, which readLinkedServer
  // relies on when it sends any other number to queryTimeout.
  static const AttributeList rows{
      "linked_server",
      {attrName("name"), attrText("product").AtMost(kSysnameLength), attrText("provider").AtMost(kSysnameLength),
       attrText("data_source").AtMost(4000), attrText("catalog").AtMost(kSysnameLength),
       attrText("database").AtMost(kSysnameLength), attrBool("data_access"),
       attrNumber("connect_timeout").Between(0, kMaxInt), attrNumber("query_timeout").Between(0, kMaxInt),
       attrBool("rpc"), attrBool("rpc_out"), attrBool("msdtc"), attrBool("collation_compatible"),
       attrBool("use_remote_collation"), attrBool("lazy_schema_validation"),
       attrText("collation_name").AtMost(kSysnameLength)},
      Refused,
      {},
      {},
      {"name"}};
  return rows;
}

// Absent texts read as empty, absent time-outs and collation stay unset, and only given booleans
// enter flags. Later steps therefore change just the options the block names.
LinkedServerReading readLinkedServer(const ResourceBlock& rb, const ParseContext& ctx) {
  LinkedServerReading out;
  AttributeReader r(rb, ctx);
  if (auto name = r.ObjectName()) out.name = *name;
  auto text = [&](const char* attr) { return r.Text(attr).value_or(""); };
  out.provider = text("provider");
  out.dataSource = text("data_source");
  out.product = text("product");
  out.catalog = text("catalog");
  // database is always read but only serves as the fallback for an empty catalog. Catalog "" with
  // database db1 gives catalog db1; when both are given, catalog wins.
  if (std::string database = text("database"); out.catalog.empty()) out.catalog = std::move(database);
  // The options in the list's order, which is the order they are set in.
  for (const AttributeSpec& a : linkedServerAttributeRows().attributes) {
    // Any Number row other than connect_timeout fills queryTimeout, which holds while those two
    // are the only Number rows.
    if (a.kind == AttrKind::Number)
      (a.name == "connect_timeout" ? out.connectTimeout : out.queryTimeout) = r.Number(a.name);
    else if (a.kind == AttrKind::Bool)
      if (auto v = r.Bool(a.name)) out.flags.emplace(a.name, *v);
  }
  // Kept optional so that an absent collation_name, which is left alone, differs from an empty
  // one, which collationName() sends as NULL.
  out.collationName = r.Text("collation_name", Trim::Yes);
  r.ReadTheRest();
  r.Finish(out);
  auto compatible = out.flags.find("collation_compatible");
  // Checks only the block against itself; conflicts with the server's current settings are checked
  // in Options.
  if (out.collationName && !out.collationName->empty() && compatible != out.flags.end() && compatible->second)
    AddFaultAt(out, rb, "collation_name", base::New("collation_name can't be set and collation_compatible be true"));
  return out;
}

namespace {

// Messages show the actual value in lower case and the wanted one in upper case; statements send
// the lower-case word quoted.
std::string lowerBool(bool b) { return b ? "true" : "false"; }
std::string upperFlag(bool b) { return b ? "TRUE" : "FALSE"; }

// One boolean option of sp_serveroption, in the order they are converged.
struct BoolOption {
  std::string_view attribute;
  std::string_view optname;
  std::string_view what;  // the option's name in the message
  // Member pointer to the field of ormo::LinkedServer read as the current value.
  bool ormo::LinkedServer::*actual;
};

// The options before the collation pair (the time-outs sit between
// data_access and rpc), then the collation pair, then the last one.
constexpr BoolOption kDataAccess{"data_access", "data access", "Data Access", &ormo::LinkedServer::DataAccess};
// The msdtc attribute maps to the remote proc transaction promotion option.
constexpr BoolOption kRPCs[] = {
    {"rpc", "rpc", "RPC", &ormo::LinkedServer::RPC},
    {"rpc_out", "rpc out", "RPC Out", &ormo::LinkedServer::RPCOut},
    {"msdtc", "remote proc transaction promotion", "Enable Distributed Transactions (MSDTC)",
     &ormo::LinkedServer::MSDTC},
};
// Kept apart from the lists because boolean() compares its member pointer against this one to
// apply the rule about an existing collation.
constexpr BoolOption kCollationCompatible{"collation_compatible", "collation compatible", "collation compatible",
                                          &ormo::LinkedServer::CollationCompatible};
constexpr BoolOption kAfterCompatible[] = {
    {"use_remote_collation", "use remote collation", "use remote collation",
     &ormo::LinkedServer::UseRemoteCollation},
    {"lazy_schema_validation", "lazy schema validation", "lazy_schema_validation",
     &ormo::LinkedServer::LazySchemaValidation},
};

// Gathers the option changes of one linked server.
class Options {
 public:
  // Holds references to srv, want and ls, so those must outlive the object. getLinkedServerOptions
  // builds it and calls Gather in one expression.
  Options(const ormo::Server& srv, const LinkedServerReading& want, const ormo::LinkedServer& ls, std::string qname)
      : srv_(srv), want_(want), ls_(ls), qname_(std::move(qname)) {}

  LinkedServerOptions Gather();

 private:
  base::Error boolean(const BoolOption& o);
  base::Error timeout(const std::optional<std::int64_t>& want, std::string_view optname, std::string_view what,
                      std::int64_t actual);
  base::Error collationName();
  void add(std::string message, std::string statement) {
    out_.messages.push_back(std::move(message));
    out_.statements.push_back(std::move(statement));
  }
  std::string statement(std::string_view optname, std::string_view value) const {
    return base::Sprintf("EXEC sp_serveroption @server=%s, @optname='%s', @optvalue=%s", qname_, optname, value);
  }

  const ormo::Server& srv_;
  const LinkedServerReading& want_;
  const ormo::LinkedServer& ls_;
  std::string qname_;  // the record's name as a literal
  LinkedServerOptions out_;
};

// Runs data_access, the two time-outs, the rpc group, collation_compatible, the two options after
// it, then collation_name. The first error skips the later checks and is returned with the changes
// gathered before it. out_ is moved out of the object.
LinkedServerOptions Options::Gather() {
  base::Error err = boolean(kDataAccess);
  if (!err) err = timeout(want_.connectTimeout, "connect timeout", "Connect Timeout", ls_.ConnectTimeout);
  if (!err) err = timeout(want_.queryTimeout, "query timeout", "Query Timeout", ls_.QueryTimeout);
  for (const auto& o : kRPCs)
    if (!err) err = boolean(o);
  if (!err) err = boolean(kCollationCompatible);
  for (const auto& o : kAfterCompatible)
    if (!err) err = boolean(o);
  if (!err) err = collationName();
  if (err) out_.error = err;
  return std::move(out_);
}

base::Error Options::boolean(const BoolOption& o) {
  // An option the block does not name is never changed. For a linked server that does not exist
  // yet, every named option is added even when it equals the read value: rpc given false still
  // yields @optname='rpc', @optvalue='false'.
  auto given = want_.flags.find(o.attribute);
  if (given == want_.flags.end()) return {};
  bool want = given->second;
  bool actual = ls_.*o.actual;
  // Making collation_compatible true is refused while the existing server has a collation and the
  // block gives no collation_name; a block that gives one passes this check.
  if (o.actual == kCollationCompatible.actual && want && !want_.collationName && ls_.Exists &&
      !ls_.CollationName.empty())
    return base::New("collation_compatible can't be true while the linked server has a collation.  Please set both.");
  if (want == actual && ls_.Exists) return {};
  add(base::Sprintf("%s: %s: %s is %s; should be %s", srv_.InstanceName, ls_.Name, o.what, lowerBool(actual),
                    upperFlag(want)),
      statement(o.optname, "'" + lowerBool(want) + "'"));
  return {};
}

base::Error Options::timeout(const std::optional<std::int64_t>& want, std::string_view optname,
                             std::string_view what, std::int64_t actual) {
  // Unlike boolean(), a time-out is compared by value alone, whether or not the server exists.
  if (!want) return {};
  if (*want == actual) return {};
  add(base::Sprintf("%s: %s: %s is %d; should be %d", srv_.InstanceName, ls_.Name, what, actual, *want),
      statement(optname, base::Sprintf("'%d'", *want)));
  return {};
}

base::Error Options::collationName() {
  const auto& want = want_.collationName;
  // An absent collation_name is left alone, and an empty one sets the option to NULL. A non-empty
  // one is refused while the existing server is collation compatible and the block does not name
  // collation_compatible.
  if (!want) return {};
  if (!want->empty() && !want_.flags.contains("collation_compatible") && ls_.Exists && ls_.CollationCompatible)
    return base::New("collation_name can't be set while collation_compatible is true.  Please set both.");
  // For a server that does not exist yet, the collation is sent even when it matches the read
  // value.
  if (*want == ls_.CollationName && ls_.Exists) return {};
  std::string value = "NULL";
  if (!want->empty()) {
    auto q = ormo::QuoteUnicode(*want);
    if (!q) return q.error();
    value = std::move(*q);
  }
  add(base::Sprintf("%s: %s: collation_name is %s; should be %s", srv_.InstanceName, ls_.Name, ls_.CollationName,
                    *want),
      statement("collation name", value));
  return {};
}

// EXEC sp_addlinkedserver with the creation texts that are given.
base::Result<std::string> addStatement(const std::string& qname, const LinkedServerReading& c) {
  std::string stmt = "EXEC sp_addlinkedserver @server=" + qname;
  auto part = [&](std::string_view head, const std::string& value) -> base::Error {
    auto q = ormo::QuoteUnicode(value);
    if (!q) return q.error();
    stmt += head;
    stmt += *q;
    return {};
  };
  base::Error err;
  // srvproduct is sent whenever a provider or data source is, as an empty literal when product is
  // empty. With neither, only @server and, when given, @catalog are sent.
  if (!c.dataSource.empty() || !c.provider.empty()) err = part(", @srvproduct=", c.product);
  if (!err && !c.provider.empty()) err = part(", @provider=", c.provider);
  if (!err && !c.dataSource.empty()) err = part(", @datasrc =", c.dataSource);
  if (!err && !c.catalog.empty()) err = part(", @catalog=", c.catalog);
  if (err) return base::Fail(err);
  return stmt;
}

}  // namespace

LinkedServerOptions getLinkedServerOptions(const ormo::Server& srv, const LinkedServerReading& want,
                                           const ormo::LinkedServer& ls) {
  // The name is quoted from the linked server as read, not from the reading; a quoting failure
  // comes back as the options' error with no changes.
  auto qname = ormo::QuoteUnicode(ls.Name);
  if (!qname) {
    LinkedServerOptions out;
    out.error = qname.error();
    return out;
  }
  return Options(srv, want, ls, std::move(*qname)).Gather();
}

// Creates a missing server and then sets its options, drops an unwanted one, and brings an
// existing one to its options. Creation and drop messages come from here, option messages from
// Options.
ProcessResult processLinkedServer(const LinkedServerReading& want, const HandlerTarget& t) {
  const ormo::Server& srv = t.srv;
  HandlerRun run(srv, t.apply);
  if (base::Error err = want.First()) return run.Fail(err);
  const std::string* name = &want.name;
  // The check before sending refuses a linked server of the instance's name.
  if (*name == srv.InstanceName)
    return run.Fail(MissedByTheCheck(base::New("linked server name can't equal @@SERVERNAME")));
  auto [ls, err] = ormo::GetLinkedServer(srv, *name);
  if (err) return run.Fail(base::Wrap("getlinkedserver", err));

  if (want.ensure == "absent") {
    if (!ls.Exists) return run.Done();
    auto q = ormo::QuoteUnicode(*name);
    if (!q) return run.Fail(q.error());
    // 'droplogins' drops the server's login mappings with it, which is why linked logins declare
    // themselves within their linked server.
    run.Change(base::Sprintf("Linked Server: %s is present; should be ABSENT", *name),
               base::Sprintf("EXEC sp_dropserver %s, 'droplogins';", *q), "drop-s.execute", Tone::Removal);
    return run.Done();
  }

  if (!ls.Exists) {
    // When ensure is anything other than present, a missing server is not created.
    if (want.ensure != "present") return run.Done();
    run.Found(base::Sprintf("Linked Server: %s is absent; should be PRESENT", *name));
    auto q = ormo::QuoteUnicode(*name);
    if (!q) return run.Fail(q.error());
    auto add = addStatement(*q, want);
    if (!add) return run.Fail(add.error());
    // The options and the add statement are both built before anything runs, so a quoting or
    // option error fails the run before sp_addlinkedserver is sent. Option messages are not
    // reported here; only the absence is.
    LinkedServerOptions options = getLinkedServerOptions(srv, want, ls);
    if (options.error) return run.Fail(options.error);
    // When Run reports false for the add statement, no option is sent. Otherwise the options run
    // in order and stop at the first that Run reports false.
    if (!run.Run(*add, "create-s.execute")) return run.Done();
    for (const auto& stmt : options.statements)
      if (!run.Run(stmt, "create-s.execute")) break;
    return run.Done();
  }

  LinkedServerOptions options = getLinkedServerOptions(srv, want, ls);
  if (options.error) return run.Fail(options.error);
  // Every difference is reported before any statement runs, and the statements then run in order
  // until one fails.
  for (const auto& message : options.messages) run.Found(message);
  for (const auto& stmt : options.statements)
    if (!run.Run(stmt, "alter-s.execute")) break;
  return run.Done();
}

TypeDescription linkedServerType() {
  // Keys come from NamedKey under the /linked_server/ prefix, and the resource declares that it
  // creates the linked server named by the reading.
  TypeDescription d = Describe<LinkedServerReading, readLinkedServer, processLinkedServer>(
      "linked_server", [](const ResourceBlock& rb, const ParseContext&) { return NamedKey(rb, "/linked_server/"); },
      linkedServerAttributeRows);
  d.creates = [](const ResourceReading& r) {
    return std::vector<ServerObject>{{ObjectKind::LinkedServer, As<LinkedServerReading>(r).name}};
  };
  return d;
}

}  // namespace tessaro::vorn
