// The linked server handler: adds a missing linked server with
// sp_addlinkedserver and its options, drops one that must be absent with its
// login mappings, and converges up to ten options of an existing one with
// sp_serveroption. Every statement runs in master. Names and texts go as
// Unicode literals; option names and values are fixed ASCII words.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "ormo/linkedservers.h"
#include "ormo/quote.h"
#include "vorn/handlers/handler_contract.h"
#include "vorn/handlers/attribute_lists.h"
#include "vorn/handlers/handlers.h"
#include "vorn/handlers/readers.h"

namespace tessaro::vorn {
namespace {

// Gives the lower-case word used both for the current value in a message and, quoted, as the
// @optvalue of a statement.
std::string lowerBool(bool b) { return b ? "true" : "false"; }
// Gives the upper-case word used only for the wanted value in a message, so "is false; should be
// TRUE" shows which side is which.
std::string upperFlag(bool b) { return b ? "TRUE" : "FALSE"; }

// One boolean option of sp_serveroption, in the order they are converged.
struct BoolOption {
  std::string_view attribute;
  std::string_view optname;
  std::string_view what;  // the option's name in the message
  // Member of the read linked server that holds the option's current value; boolean() reads it
  // with ls_.*actual.
  bool ormo::LinkedServer::*actual;
};

// The options before the collation pair (the time-outs sit between
// data_access and rpc), then the collation pair, then the last one.
constexpr BoolOption kDataAccess{"data_access", "data access", "Data Access", &ormo::LinkedServer::DataAccess};
// These three are converged right after the two time-outs, in this order.
constexpr BoolOption kRPCs[] = {
    {"rpc", "rpc", "RPC", &ormo::LinkedServer::RPC},
    {"rpc_out", "rpc out", "RPC Out", &ormo::LinkedServer::RPCOut},
    {"msdtc", "remote proc transaction promotion", "Enable Distributed Transactions (MSDTC)",
     &ormo::LinkedServer::MSDTC},
};
// boolean() recognises this option by comparing member pointers, to apply its cross-check with
// collation_name.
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
  // qname must already be the Unicode literal of the name; srv, rb and ls are kept by reference
  // and must outlive this object.
  Options(const ormo::Server& srv, const ResourceBlock& rb, const ormo::LinkedServer& ls, std::string qname)
      : srv_(srv), rb_(rb), ls_(ls), qname_(std::move(qname)) {}

  LinkedServerOptions Gather();

 private:
  base::Error boolean(const BoolOption& o);
  base::Error timeout(std::string_view attribute, std::string_view optname, std::string_view what,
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
  const ResourceBlock& rb_;
  const ormo::LinkedServer& ls_;
  std::string qname_;  // the record's name as a literal
  LinkedServerOptions out_;
};

// Converges the ten options in a fixed order and stops at the first error: statements gathered
// before it stay in the result next to the error.
LinkedServerOptions Options::Gather() {
  base::Error err = boolean(kDataAccess);
  if (!err) err = timeout("connect_timeout", "connect timeout", "Connect Timeout", ls_.ConnectTimeout);
  if (!err) err = timeout("query_timeout", "query timeout", "Query Timeout", ls_.QueryTimeout);
  for (const auto& o : kRPCs)
    if (!err) err = boolean(o);
  if (!err) err = boolean(kCollationCompatible);
  for (const auto& o : kAfterCompatible)
    if (!err) err = boolean(o);
  if (!err) err = collationName();
  if (err) out_.error = err;
  // out_ is moved out, so Gather is meant to be called once per Options.
  return std::move(out_);
}

// An option the block does not give is left alone. When the linked server does not exist yet, the
// equality check is skipped, so every given option produces a statement.
base::Error Options::boolean(const BoolOption& o) {
  if (!rb_.Exists(o.attribute)) return {};
  auto want = rb_.GetBool(o.attribute);
  if (!want) return base::Wrap(base::Sprintf("get.%s", o.attribute), want.error());
  bool actual = ls_.*o.actual;
  // Setting collation_compatible true alone is refused while the existing server has a collation
  // name, because the two settings are exclusive; giving collation_name in the same block lets
  // both converge together.
  if (o.actual == kCollationCompatible.actual && *want && !rb_.Exists("collation_name") && ls_.Exists &&
      !ls_.CollationName.empty())
    return base::New("collation_compatible can't be true while the linked server has a collation.  Please set both.");
  // When the server exists and the wanted value already matches, no statement is produced.
  if (*want == actual && ls_.Exists) return {};
  add(base::Sprintf("%s: %s: %s is %s; should be %s", srv_.InstanceName, ls_.Name, o.what, lowerBool(actual),
                    upperFlag(*want)),
      statement(o.optname, "'" + lowerBool(*want) + "'"));
  return {};
}

// Unlike boolean(), a matching value skips the statement whether or not the server exists.
base::Error Options::timeout(std::string_view attribute, std::string_view optname, std::string_view what,
                             std::int64_t actual) {
  if (!rb_.Exists(attribute)) return {};
  auto want = rb_.GetInt(attribute);
  if (!want) return base::Wrap(base::Sprintf("get.%s", attribute), want.error());
  if (*want == actual) return {};
  add(base::Sprintf("%s: %s: %s is %d; should be %d", srv_.InstanceName, ls_.Name, what, actual, *want),
      statement(optname, base::Sprintf("'%d'", *want)));
  return {};
}

// Runs last, after collation_compatible, so a change to both options in one block is issued in
// that order.
base::Error Options::collationName() {
  if (!rb_.Exists("collation_name")) return {};
  auto want = rb_.GetString("collation_name");
  if (!want) return base::Wrap("get.collation_name", want.error());
  // The reverse check of boolean(): a non-empty name is refused while the existing server has
  // collation compatible true and the block does not set it.
  if (!want->empty() && !rb_.Exists("collation_compatible") && ls_.Exists && ls_.CollationCompatible)
    return base::New("collation_name can't be set while collation_compatible is true.  Please set both.");
  if (*want == ls_.CollationName && ls_.Exists) return {};
  // An empty wanted name becomes the unquoted NULL, which clears the collation; any other name
  // goes as a Unicode literal.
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

// The creation texts: the attributes of the text map that are literal texts.
struct CreationTexts {
  std::string provider, data_source, catalog, product;
};

CreationTexts creationTexts(const ResourceBlock& rb) {
  // Missing keys read as empty texts, and an empty text leaves its parameter out of the add
  // statement.
  auto texts = rb.GetMapOfStrings();
  auto text = [&](const char* name) {
    auto it = texts.find(name);
    return it == texts.end() ? std::string() : it->second;
  };
  CreationTexts c{text("provider"), text("data_source"), text("catalog"), text("product")};
  // database serves as the catalog only when catalog is absent or empty.
  if (c.catalog.empty()) c.catalog = text("database");
  return c;
}

// EXEC sp_addlinkedserver with the creation texts that are given.
base::Result<std::string> addStatement(const std::string& qname, const CreationTexts& c) {
  std::string stmt = "EXEC sp_addlinkedserver @server=" + qname;
  auto part = [&](std::string_view head, const std::string& value) -> base::Error {
    auto q = ormo::QuoteUnicode(value);
    if (!q) return q.error();
    stmt += head;
    stmt += *q;
    return {};
  };
  base::Error err;
  // @srvproduct is written whenever a provider or data source is given, even as an empty literal
  // when product is not set.
  if (!c.data_source.empty() || !c.provider.empty()) err = part(", @srvproduct=", c.product);
  if (!err && !c.provider.empty()) err = part(", @provider=", c.provider);
  if (!err && !c.data_source.empty()) err = part(", @datasrc =", c.data_source);
  if (!err && !c.catalog.empty()) err = part(", @catalog=", c.catalog);
  // Any quoting failure discards the partly built statement.
  if (err) return base::Fail(err);
  return stmt;
}

}  // namespace

// A name that cannot be quoted gives a result holding only the error, with no messages or
// statements.
LinkedServerOptions getLinkedServerOptions(const ormo::Server& srv, const ResourceBlock& rb,
                                           const ormo::LinkedServer& ls) {
  auto qname = ormo::QuoteUnicode(ls.Name);
  if (!qname) {
    LinkedServerOptions out;
    out.error = qname.error();
    return out;
  }
  return Options(srv, rb, ls, std::move(*qname)).Gather();
}

// Checks run in order: unknown attributes, the block's own reading, the name, and a refusal to
// link the instance to itself, all before the server is queried.
ProcessResult processLinkedServer(const ResourceBlock& rb, ParseContext ctx, const ormo::Server& srv, bool apply) {
  HandlerRun run(srv, apply);
  if (base::Error err = RefuseOtherAttributes(rb, "linked_server")) return run.Fail(err);
  if (base::Error err = readLinkedServer(rb, ctx).First()) return run.Fail(err);
  auto name = rb.GetNameContext(ctx, {"name"});
  if (!name) return run.Fail(base::Wrap("rb.getname", name.error()));
  if (*name == srv.InstanceName) return run.Fail(base::New("linked server name can't equal @@SERVERNAME"));
  auto [ls, err] = ormo::GetLinkedServer(srv, *name);
  if (err) return run.Fail(base::Wrap("getlinkedserver", err));
  CreationTexts texts = creationTexts(rb);

  // Dropping with 'droplogins' removes the server's login mappings with it; an absent server needs
  // nothing.
  if (rb.Ensure == "absent") {
    if (!ls.Exists) return run.Done();
    auto q = ormo::QuoteUnicode(*name);
    if (!q) return run.Fail(q.error());
    run.Change(base::Sprintf("Linked Server: %s is present; should be ABSENT", *name),
               base::Sprintf("EXEC sp_dropserver %s, 'droplogins';", *q), "drop-s.execute", Tone::Removal);
    return run.Done();
  }

  if (!ls.Exists) {
    // Any ensure other than present or absent leaves a missing server missing.
    if (rb.Ensure != "present") return run.Done();
    run.Found(base::Sprintf("Linked Server: %s is absent; should be PRESENT", *name));
    auto q = ormo::QuoteUnicode(*name);
    if (!q) return run.Fail(q.error());
    auto add = addStatement(*q, texts);
    if (!add) return run.Fail(add.error());
    // Options are gathered before anything runs, so an option error fails the run with no
    // statement executed; ls.Exists is false here, so every given option is issued.
    LinkedServerOptions options = getLinkedServerOptions(srv, rb, ls);
    if (options.error) return run.Fail(options.error);
    // If the add fails, no option is attempted; later options stop at the first failure, since
    // each depends on the server existing.
    if (!run.Run(*add, "create-s.execute")) return run.Done();
    for (const auto& stmt : options.statements)
      if (!run.Run(stmt, "create-s.execute")) break;
    return run.Done();
  }

  LinkedServerOptions options = getLinkedServerOptions(srv, rb, ls);
  if (options.error) return run.Fail(options.error);
  // Only an existing server reports each option change as found; on creation only the add message
  // is reported.
  for (const auto& message : options.messages) run.Found(message);
  for (const auto& stmt : options.statements)
    if (!run.Run(stmt, "alter-s.execute")) break;
  return run.Done();
}

}  // namespace tessaro::vorn
