/*
 * Turns an audit record into one JSON line and reads one back. Both directions walk the same
 * key-to-member table from textFields, so the written order and the keys read stay in step. "time"
 * is handled apart: always written, parsed as RFC 3339 when present.
 */
#include "pkg/audit/event.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

#include "base/json.h"
#include "base/utf8.h"

namespace tessaro::audit {
namespace {

// The text fields of a record with their keys, in the order they are
// written.
template <class E>
auto textFields(E& e) {
  // The element type follows E: for a const Event the pointers are read-only (encoding), otherwise
  // writable (decoding).
  return std::to_array<std::pair<const char*, decltype(&e.Level)>>({
      {"level", &e.Level},
      {"domain", &e.Domain},
      {"instance", &e.Instance},
      {"database", &e.Database},
      {"cmd", &e.Command},
      {"user", &e.User},
      {"msg", &e.Message},
      {"error", &e.Error},
  });
}

}  // namespace

std::string EncodeEvent(const Event& event) {
  std::string out = "{\"time\":";
  out += base::JSONQuote(dates::FormatRFC3339(event.Time.RoundSecond()));
  for (const auto& [key, field] : textFields(event)) {
    // Empty fields are left out, which decoding turns back into empty strings.
    if (field->empty()) continue;
    out += ',';
    out += base::JSONQuote(key);
    out += ':';
    out += base::JSONQuote(*field);
  }
  out += '}';
  return out;
}

base::Result<Event> DecodeEvent(std::string_view line) {
  nlohmann::json doc;
  try {
    // An empty or malformed line makes parse throw, and its message becomes the failure.
    doc = nlohmann::json::parse(base::ToValidUTF8(line));
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(base::New(e.what()));
  }
  if (!doc.is_object()) return base::Fail(base::New("cannot unmarshal " + std::string(doc.type_name()) + " into an event"));
  Event event;
  auto text = [&](const char* key, std::string& into) -> base::Error {
    auto it = doc.find(key);
    // A missing or null key leaves the field empty; any type other than string fails.
    if (it == doc.end() || it->is_null()) return {};
    if (!it->is_string()) return base::New("cannot unmarshal " + std::string(it->type_name()) + " into field " + key);
    into = it->get<std::string>();
    return {};
  };
  std::string time;
  if (base::Error err = text("time", time)) return base::Fail(err);
  // A missing or empty time leaves Time at its default value.
  if (!time.empty()) {
    auto t = dates::ParseRFC3339(time);
    if (!t) return base::Fail(t.error());
    event.Time = std::move(*t);
  }
  for (const auto& [key, field] : textFields(event)) {
    if (base::Error err = text(key, *field)) return base::Fail(err);
  }
  return event;
}

}  // namespace tessaro::audit
