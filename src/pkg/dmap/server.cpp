/*
 * Converts one domain-map entry to and from its JSON line. EncodeServer builds the object by hand
 * from quoted strings, and DecodeServer parses with ordered_json and copies recognized keys into a
 * Server.
 */
#include "pkg/dmap/server.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/utf8.h"

namespace tessaro::dmap {

std::string EncodeServer(const Server& s) {
  std::string out = "{\"target\":" + base::JSONQuote(s.Target) + ",\"computer\":" + base::JSONQuote(s.Computer);
  // A missing instance key decodes as empty again, so an entry without an instance reads back
  // equal.
  if (!s.Instance.empty()) out += ",\"instance\":" + base::JSONQuote(s.Instance);
  out += ",\"domain\":" + base::JSONQuote(s.Domain);
  out += s.AzureDB ? ",\"azure\":true}" : ",\"azure\":false}";
  return out;
}

base::Result<Server> DecodeServer(std::string_view line) {
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(base::ToValidUTF8(line));
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(base::New(e.what()));
  }
  if (!doc.is_object()) return base::Fail(base::New("cannot unmarshal " + std::string(doc.type_name()) + " into a server"));
  Server s;
  std::string* texts[] = {&s.Target, &s.Computer, &s.Instance, &s.Domain};
  const char* names[] = {"target", "computer", "instance", "domain"};
  // ordered_json iterates in document order, so of two keys differing only in case, the later
  // one's value is kept.
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const auto& v = it.value();
    auto wrongType = [&] {
      return base::Fail(base::New("cannot unmarshal " + std::string(v.type_name()) + " into field " + it.key()));
    };
    if (base::EqualFold(it.key(), "azure")) {
      if (v.is_null()) continue;
      if (!v.is_boolean()) return wrongType();
      s.AzureDB = v.get<bool>();
      continue;
    }
    for (size_t i = 0; i < std::size(names); ++i) {
      if (!base::EqualFold(it.key(), names[i])) continue;
      // A null leaves the field empty, and break ends the name search because each key matches at
      // most one field.
      if (v.is_null()) break;
      if (!v.is_string()) return wrongType();
      *texts[i] = v.get<std::string>();
      break;
    }
  }
  return s;
}

}  // namespace tessaro::dmap
