// The readings of the handlers of server and database objects. A value
// that does not evaluate is left to the attribute list's check, which
// reports it; each rule here judges values that do.

#include "vorn/handlers/readers.h"

#include <map>

#include "base/encoding.h"
#include "base/format.h"
#include "base/utf8.h"
#include "ormo/server.h"
#include "vorn/attribute_reads.h"
#include "vorn/handlers/attribute_reader.h"
#include "vorn/handlers/server_refusals.h"
#include "pkg/sizemap/sizemap.h"

namespace tessaro::vorn {
namespace {

// Notes cause as a fault of the attribute attr, at its place.
void fault(ReadingResult& out, const ResourceBlock& rb, std::string_view attr, base::Error cause) {
  // For an attribute that is not given, the fault carries no place.
  const hcl::Attribute* a = rb.GetAttribute(attr);
  out.faults.push_back(a != nullptr ? Fault::At(*a, std::move(cause)) : Fault(std::move(cause)));
}

}  // namespace

base::Error CheckSID(std::string_view login, std::string_view from, std::string_view sid) {
  // Only text after a "0x" prefix counts as digits. For example, "0xAB" gives "AB", which is one
  // byte. "AB" or a bare "0x" leaves the digits empty and fails. The limit of 170 hex digits is 85
  // bytes.
  std::string_view digits = sid.starts_with("0x") ? sid.substr(2) : std::string_view();
  if (!digits.empty() && digits.size() <= 2 * 85 && base::HexDecode(digits)) return {};
  return base::Errorf("login %s: the SID from %s is not 0x and 1 to 85 bytes in hexadecimal: %s", login, from, sid);
}

DatabaseReading readDatabase(const ResourceBlock& rb, const ParseContext& ctx) {
  DatabaseReading out;
  AttributeReader r(rb, ctx);
  if (auto name = r.ObjectName()) out.name = *name;
  out.owner = r.Text("owner");
  out.recovery = r.Text("recovery_model");
  out.rcsi = r.Bool("rcsi");
  auto level = r.Number("compatibility_level");
  // Only a drop is checked against the system databases.
  if (rb.Ensure == "absent")
    if (base::Error e = RefuseSystemDrop(DropKind::Database, out.name)) r.Fault(e);
  r.ReadTheRest();
  r.Finish(out);
  // This runs after Finish, so the fault follows the reader's own faults. The names are compared
  // case-insensitively.
  if (out.rcsi && *out.rcsi)
    for (const char* system : {"master", "tempdb", "msdb"})
      if (base::EqualFold(out.name, system))
        fault(out, rb, "rcsi", base::New("READ_COMMITTED_SNAPSHOT can't be switched on in master, tempdb or msdb"));
  // Level 0 leaves out.level unset. -1 is kept without checking it against the known levels. Any
  // other value must be known: 150 is stored if KnownCompat accepts it, while 999 gives a fault
  // and leaves the level unset.
  if (level && *level != 0) {
    if (*level != -1 && !ormo::KnownCompat(*level))
      fault(out, rb, "compatibility_level", base::Errorf("invalid level: %d", *level));
    else
      out.level = *level;
  }
  return out;
}

QueryStoreReading readQueryStore(const ResourceBlock& rb, const ParseContext& ctx) {
  QueryStoreReading out;
  AttributeReader r(rb, ctx);
  if (auto name = r.ObjectName()) {
    out.database = *name;
    // master and tempdb are matched case-insensitively.
    if (base::EqualFold(*name, "master") || base::EqualFold(*name, "tempdb"))
      r.FaultAt("database", base::New("query store is invalid in master and tempdb"));
  }
  if (rb.Ensure == "alter") r.Fault(base::New("query store only supports Present and Absent (not Alter)"));
  if (r.Has("size_map") && r.Has("size_mb"))
    r.Fault(base::New("query_store resources can't contain size_map AND size_mb"));
  out.sizeMB = r.Number("size_mb");
  // The negative value stays in out.sizeMB; only the fault records it.
  if (out.sizeMB && *out.sizeMB < 0)
    r.FaultAt("size_mb", base::Errorf("size_mb can't be negative: %d", *out.sizeMB));
  out.sizeMap = r.Map("size_map");
  // Every entry is read, whatever size the database has.
  if (out.sizeMap)
    if (auto tier = sizemap::LookupSizes(*out.sizeMap, 0); !tier) r.FaultAt("size_map", tier.error());
  r.ReadTheRest();
  r.Finish(out);
  return out;
}

LinkedServerReading readLinkedServer(const ResourceBlock& rb, const ParseContext& ctx) {
  LinkedServerReading out;
  AttributeReader r(rb, ctx);
  if (auto name = r.ObjectName()) out.name = *name;
  auto text = [&](const char* attr) { return r.Text(attr).value_or(""); };
  out.provider = text("provider");
  out.dataSource = text("data_source");
  out.product = text("product");
  out.catalog = text("catalog");
  // database is read every time but used only when catalog is empty or missing. For example,
  // catalog "" and database "sales" give catalog "sales".
  if (std::string database = text("database"); out.catalog.empty()) out.catalog = std::move(database);
  // The options in the list's order, which is the order they are set in.
  for (const AttributeSpec& a : HandlerAttributeList(rb.ResourceType).attributes) {
    // Every number attribute other than connect_timeout lands in queryTimeout. Booleans enter
    // flags, keyed by attribute name, only when given.
    if (a.kind == AttrKind::Number)
      (a.name == "connect_timeout" ? out.connectTimeout : out.queryTimeout) = r.Number(a.name);
    else if (a.kind == AttrKind::Bool)
      if (auto v = r.Bool(a.name)) out.flags.emplace(a.name, *v);
  }
  out.collationName = r.Text("collation_name", Trim::Yes);
  r.ReadTheRest();
  r.Finish(out);
  auto compatible = out.flags.find("collation_compatible");
  // The fault needs a non-empty collation name together with collation_compatible given as true.
  if (out.collationName && !out.collationName->empty() && compatible != out.flags.end() && compatible->second)
    fault(out, rb, "collation_name", base::New("collation_name can't be set and collation_compatible be true"));
  return out;
}

LinkedLoginReading readLinkedLogin(const ResourceBlock& rb, const ParseContext& ctx) {
  LinkedLoginReading out;
  AttributeReader r(rb, ctx);
  if (auto server = r.ObjectName()) out.server = *server;
  out.login = r.Name("login").value_or("");
  const std::pair<const char*, std::string*> remote[] = {{"remote_login", &out.remoteLogin},
                                                         {"tessaro_credential", &out.credential}};
  // Both values are trimmed, and a missing one becomes "".
  for (auto [attr, text] : remote) *text = r.Text(attr, Trim::Yes).value_or("");
  out.useSelf = r.Bool("use_self").value_or(false);
  r.ReadTheRest();
  r.Finish(out);
  // With use_self set, the first non-empty remote value gets the only fault. The break keeps a
  // second one from adding another.
  if (out.useSelf)
    for (auto [attr, text] : remote)
      if (!text->empty()) {
        fault(out, rb, attr, base::New("can't set use_self and remote login information"));
        break;
      }
  return out;
}

LoginReading readLogin(const ResourceBlock& rb, const ParseContext& ctx) {
  LoginReading out;
  AttributeReader r(rb, ctx);
  if (auto name = r.ObjectName()) out.name = *name;
  out.disabled = r.Bool("disabled");
  out.checkPolicy = r.Bool("check_policy");
  out.checkExpiration = r.Bool("check_expiration");
  out.credential = r.Text("tessaro_credential", Trim::Yes);
  out.sid = r.Text("sid", Trim::Yes);
  out.defaultDatabase = r.Text("default_database", Trim::Yes);
  r.ReadTheRest();
  r.Finish(out);
  // Said in place: the check before sending and the driver name the
  // resource before it.
  if (!out.credential || out.credential->empty())
    if (auto required = ReadNonEmpty(rb, ParseContext{}, "tessaro_credential"); !required)
      out.noCredential = required.error().InPlace();
  // SID checks apply only when the login is kept. The message names the login, or the resource ID
  // when the name is empty.
  if (rb.Ensure != "absent" && out.sid && !out.sid->empty()) {
    if (base::Error err = CheckSID(out.name.empty() ? rb.ResourceID : out.name, "the sid attribute", *out.sid))
      fault(out, rb, "sid", err);
    else if (base::Error e = RefuseSQLLoginSID(*out.sid); e && out.name.find('\\') == std::string::npos)
      fault(out, rb, "sid", e);
  }
  // The fault sits on check_expiration when it is given and on check_policy otherwise.
  if (rb.Ensure != "absent")
    if (base::Error e = RefusePasswordOptions(out.name, out.checkPolicy, out.checkExpiration))
      fault(out, rb, out.checkExpiration ? "check_expiration" : "check_policy", e);
  // This fault goes in after Finish without an attribute place, unlike the database drop refusal,
  // which goes through the reader.
  if (rb.Ensure == "absent")
    if (base::Error e = RefuseSystemDrop(DropKind::Login, out.name)) out.faults.push_back(e);
  return out;
}

}  // namespace tessaro::vorn
