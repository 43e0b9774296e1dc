// The readings of the handlers of server and database objects. A value
// that does not evaluate is left to the attribute list's check, which
// reports it; each rule here judges values that do.

#include "vorn/handlers/readers.h"

#include <map>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/server.h"
#include "pkg/sizemap/sizemap.h"

namespace tessaro::vorn {
namespace {

// Notes cause as a fault of the attribute attr, at its place.
void fault(ReadingResult& out, const ResourceBlock& rb, std::string_view attr, base::Error cause) {
  const hcl::Attribute* a = rb.GetAttribute(attr);
  out.faults.push_back(a != nullptr ? rb.AtAttribute(*a, cause) : std::move(cause));
}

}  // namespace

bool HexDigits(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

base::Error CheckSID(std::string_view login, std::string_view from, std::string_view sid) {
  std::string_view digits = sid.starts_with("0x") ? sid.substr(2) : std::string_view();
  if (!digits.empty() && digits.size() % 2 == 0 && digits.size() <= 2 * 85 && HexDigits(digits)) return {};
  return base::Errorf("login %s: the SID from %s is not 0x and 1 to 85 bytes in hexadecimal: %s", login, from, sid);
}

DatabaseReading readDatabase(const ResourceBlock& rb, const ParseContext& ctx) {
  DatabaseReading out;
  if (!rb.Exists("compatibility_level")) return out;
  auto level = rb.MaybeIntContext(ctx, "compatibility_level");
  if (!level) {
    out.levelUnread = level.error();
    return out;
  }
  if (*level == 0) return out;
  if (*level != -1 && !ormo::KnownCompat(*level))
    return fault(out, rb, "compatibility_level", base::Errorf("invalid level: %d", *level)), out;
  out.level = *level;
  return out;
}

QueryStoreReading readQueryStore(const ResourceBlock& rb, const ParseContext& ctx) {
  QueryStoreReading out;
  if (auto name = rb.GetNameContext(ctx, {"database"})) {
    out.database = *name;
    if (base::EqualFold(*name, "master") || base::EqualFold(*name, "tempdb"))
      fault(out, rb, "database", base::New("query store is invalid in master and tempdb"));
  }
  if (rb.Ensure == "alter") out.faults.push_back(base::New("query store only supports Present and Absent (not Alter)"));
  if (rb.Exists("size_map") && rb.Exists("size_mb"))
    out.faults.push_back(base::New("query_store resources can't contain size_map AND size_mb"));
  if (rb.Exists("size_mb"))
    if (auto mb = rb.MaybeIntContext(ctx, "size_mb"); mb && *mb < 0)
      fault(out, rb, "size_mb", base::Errorf("size_mb can't be negative: %d", *mb));
  if (rb.Exists("size_map")) {
    auto [tiers, err] = rb.FieldAsMapOfStrings(ctx, "size_map");
    // Every entry is read, whatever size the database has.
    if (!err)
      if (auto tier = sizemap::LookupSizes(tiers, 0); !tier) fault(out, rb, "size_map", tier.error());
  }
  return out;
}

ReadingResult readLinkedServer(const ResourceBlock& rb, const ParseContext&) {
  ReadingResult out;
  if (!rb.Exists("collation_name") || !rb.Exists("collation_compatible")) return out;
  auto name = rb.GetString("collation_name");
  auto compatible = rb.GetBool("collation_compatible");
  if (name && compatible && !name->empty() && *compatible)
    fault(out, rb, "collation_name", base::New("collation_name can't be set and collation_compatible be true"));
  return out;
}

ReadingResult readLinkedLogin(const ResourceBlock& rb, const ParseContext&) {
  ReadingResult out;
  if (!rb.Exists("use_self")) return out;
  auto self = rb.GetBool("use_self");
  if (!self || !*self) return out;
  for (const char* attr : {"remote_login", "tessaro_credential"})
    if (auto text = rb.MaybeString(attr); text && !text->empty()) {
      fault(out, rb, attr, base::New("can't set use_self and remote login information"));
      break;
    }
  return out;
}

ReadingResult readLogin(const ResourceBlock& rb, const ParseContext& ctx) {
  ReadingResult out;
  if (rb.Ensure == "absent" || !rb.Exists("sid")) return out;
  auto sid = rb.GetString("sid");
  if (!sid || sid->empty()) return out;
  auto name = rb.GetNameContext(ctx, {"name", "login"});
  if (base::Error err = CheckSID(name ? *name : rb.ResourceID, "the sid attribute", *sid)) fault(out, rb, "sid", err);
  return out;
}

}  // namespace tessaro::vorn
