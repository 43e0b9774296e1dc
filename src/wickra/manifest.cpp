/*
 * Parses a signed release manifest and checks its signature. parseManifest reads the JSON into a
 * Document holding the manifest (its version and either a release list or a null payload) and the
 * signature text. ParseManifest then rebuilds a canonical text of the payload in CanonicalPayload,
 * hashes it with SHA-256, and checks the signature against a PEM public key. The digest is taken
 * over that rebuilt text, not over the received bytes, so member order, indentation and escaping
 * in CanonicalPayload decide the hash. The signature is base64 JSON {"R","S"} read by a SAX
 * handler, so its numbers keep their written digits.
 */
#include "wickra/manifest.h"

#include <nlohmann/json.hpp>

#include <limits>

#include "base/encoding.h"
#include "base/format.h"
#include "base/json.h"
#include "base/utf8.h"
#include "platform/crypto.h"
#include "wickra/signature.h"

namespace tessaro::wickra {
namespace {

using nlohmann::json;

const char* typeName(const json& v) { return v.type_name(); }

// A text member of a release; null and absent leave out empty.
base::Error readText(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return base::Errorf("%s: cannot read %s as a text", key, typeName(*it));
  out = it->get<std::string>();
  return {};
}

base::Result<Release> decodeRelease(const json& v) {
  // A null release passes this check and fails below as having no version, the same as an object
  // without one.
  if (!v.is_object() && !v.is_null()) return base::Fail(base::Errorf("cannot read %s as a release", typeName(v)));
  Release r;
  // A release without a date keeps year 1, January 1, UTC.
  r.Date = ZeroTime();
  if (v.is_null()) return base::Fail(base::New("release has no version"));
  std::string version, date;
  // The members are read in this order, and the first one of a wrong type ends the decode with its
  // key named.
  for (auto [key, out] : {std::pair<const char*, std::string*>{"channel", &r.Channel}, {"version", &version},
                          {"app", &r.App}, {"file", &r.File}, {"checksum", &r.Checksum}, {"date", &date},
                          {"description", &r.Description}, {"commit", &r.Commit}}) {
    if (base::Error err = readText(v, key, *out)) return base::Fail(err);
  }
  // An empty version text counts the same as a missing one.
  if (version.empty()) return base::Fail(base::New("release has no version"));
  auto sv = ParseSemver(version);
  // The error names the version text.
  if (!sv) return base::Fail(sv.error());
  r.Version = *sv;
  if (!date.empty()) {
    auto t = dates::ParseRFC3339(date);
    if (!t) return base::Fail(base::Wrap("date", t.error()));
    r.Date = *t;
  }
  return r;
}

base::Result<json> parseJSON(std::string_view data) {
  try {
    return json::parse(data);
  } catch (const json::exception& e) {
    return base::Fail(base::New(e.what()));
  }
}

// Reads the signature object {"R": n, "S": n}: the two numbers as the
// digits written, never through a double; keys match without regard to
// case, the last of repeated keys wins, other members are skipped.
class SignatureReader : public nlohmann::json_sax<json> {
 public:
  // r and s hold the digits as written; has_r and has_s record that a number, not a null, was
  // seen; problem keeps the first reason parsing stopped.
  std::string r, s;
  bool has_r = false, has_s = false;
  std::string problem;

  bool null() override { return scalar(nullptr); }
  bool boolean(bool) override { return scalar("a truth value"); }
  // Integers are turned back into decimal text; a float keeps its raw token, so 1.5e3 stays
  // "1.5e3".
  bool number_integer(number_integer_t v) override { return number(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(std::to_string(v)); }
  bool number_float(number_float_t, const string_t& raw) override { return number(raw); }
  bool string(string_t&) override { return scalar("a text"); }
  bool binary(binary_t&) override { return scalar("binary data"); }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  // An array is refused only at the top; nested inside another member it is skipped.
  bool start_array(std::size_t) override {
    if (depth_ == 0) return fail("the signature is not a JSON object");
    return open();
  }
  bool end_array() override { return close(); }
  // Only keys of the top object are kept; keys of nested objects never change which field a value
  // fills.
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = k;
    return true;
  }
  // Returning false makes sax_parse stop and return false; an earlier, more specific problem is
  // not overwritten.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (problem.empty()) problem = e.what();
    return false;
  }

 private:
  bool fail(std::string why) {
    problem = std::move(why);
    return false;
  }
  bool open() {
    // An object or list given as the value of R or S is refused.
    if (depth_ == 1 && target()) return fail("cannot read an object or list as " + key_);
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  // The field the current member at depth 1 fills, or null.
  std::string* target() {
    if (depth_ != 1) return nullptr;
    if (base::EqualFold(key_, "r")) return &r;
    if (base::EqualFold(key_, "s")) return &s;
    return nullptr;
  }
  // A bare scalar at the top is not an object and fails; under R or S any non-number fails except
  // null, which leaves the field unset; values of other members are ignored.
  bool scalar(const char* kind) {
    if (depth_ == 0) return fail("the signature is not a JSON object");
    std::string* t = target();
    if (t == nullptr) return true;
    if (kind == nullptr) return true;  // null leaves the field unset
    return fail(std::string("cannot read ") + kind + " as " + key_);
  }
  bool number(std::string text) {
    if (depth_ == 0) return fail("the signature is not a JSON object");
    std::string* t = target();
    if (t == nullptr) return true;
    *t = std::move(text);
    (t == &r ? has_r : has_s) = true;
    return true;
  }
  int depth_ = 0;
  std::string key_;
};

base::Error decodeSignature(std::string_view text, std::string& r, std::string& s) {
  auto raw = base::Base64Decode(text);
  if (!raw) return base::Wrap("base64.decodestring", raw.error());
  SignatureReader reader;
  bool ok = false;
  try {
    // Empty input is not parsed at all and gets the end-of-input message below.
    ok = !raw->empty() && json::sax_parse(*raw, &reader);
  } catch (const json::exception& e) {
    reader.problem = e.what();
  }
  if (raw->empty()) reader.problem = "unexpected end of JSON input";
  // Both numbers are needed: {"R":1} fails, and so does {"R":null,"S":2}, because null never sets
  // has_r.
  if (ok && (!reader.has_r || !reader.has_s)) {
    ok = false;
    reader.problem = "the signature lacks R or S";
  }
  if (!ok) return base::Wrap("json.unmarshal.signature", base::New(reader.problem));
  r = std::move(reader.r);
  s = std::move(reader.s);
  return {};
}

// Writes one member at two tabs of indentation, with a comma unless it is the last one in its
// object.
void member(std::string& out, std::string_view key, std::string_view value, bool last = false) {
  out += "\t\t\"";
  out += key;
  out += "\": ";
  out += value;
  out += last ? "\n" : ",\n";
}

}  // namespace

dates::Time ZeroTime() {
  using namespace std::chrono;
  return dates::Time{sys_seconds(sys_days(year(1) / January / 1)), 0, 0, "UTC"};
}

// For a then backspace then b, the result is "a\bb": JSONQuote's inner text of a, then \b, then
// JSONQuote's inner text of b. The pass with i equal to the size writes out the last run;
// part.size() - 2 removes the quotes JSONQuote puts around each run.
std::string CanonicalString(std::string_view s) {
  // The common JSON quoting, except that backspace and form feed take
  // their short escapes. Cutting at those two ASCII bytes never splits a
  // UTF-8 sequence.
  std::string out = "\"";
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != '\b' && s[i] != '\f') continue;
    std::string part = base::JSONQuote(s.substr(start, i - start));
    out.append(part, 1, part.size() - 2);
    if (i < s.size()) out += s[i] == '\b' ? "\\b" : "\\f";
    start = i + 1;
  }
  out += '"';
  return out;
}

base::Result<std::string> Manifest::CanonicalPayload() const {
  // A null payload with no releases gives null and an empty list gives [], so the two forms hash
  // differently.
  if (NullPayload && Releases.empty()) return std::string("null");
  if (Releases.empty()) return std::string("[]");
  std::string out = "[\n";
  for (size_t i = 0; i < Releases.size(); ++i) {
    const Release& r = Releases[i];
    std::string wall = dates::FormatRFC3339(r.Date, dates::Fraction::Trimmed);
    // A four-digit year gives at least 20 characters with a dash at index 4, as in
    // 0001-01-01T00:00:00Z; year 10000 puts a digit there, and a negative year starts with a dash.
    if (wall.size() < 20 || wall[0] == '-' || wall[4] != '-')
      return base::Fail(base::Wrap("json.marshal.releases", base::Errorf("date %s: year outside [0,9999]", wall)));
    out += "\t{\n";
    member(out, "channel", CanonicalString(r.Channel));
    member(out, "version", CanonicalString(r.Version.String()));
    member(out, "app", CanonicalString(r.App));
    member(out, "file", CanonicalString(r.File));
    // Only checksum, description and commit are left out when empty; channel, app and file are
    // always written, even as "".
    if (!r.Checksum.empty()) member(out, "checksum", CanonicalString(r.Checksum));
    // The date ends the object unless a description or a commit follows, so no trailing comma is
    // written.
    bool more = !r.Description.empty() || !r.Commit.empty();
    member(out, "date", CanonicalString(wall), !more);
    if (!r.Description.empty()) member(out, "description", CanonicalString(r.Description), r.Commit.empty());
    if (!r.Commit.empty()) member(out, "commit", CanonicalString(r.Commit), true);
    out += i + 1 < Releases.size() ? "\t},\n" : "\t}\n";
  }
  out += "]";
  return out;
}

base::Result<std::string> Manifest::payloadHash() const {
  auto payload = CanonicalPayload();
  if (!payload) return base::Fail(payload.error());
  return platform::SHA256(*payload);
}

base::Result<Document> parseManifest(std::string_view data) {
  // Bytes that are not UTF-8 read as U+FFFD, one for each, as a lenient
  // JSON reader takes them; the strict parser below would refuse them.
  std::string text = base::ToValidUTF8(data);
  auto doc = parseJSON(text);
  auto manifestError = [](base::Error err) { return base::Fail(base::Wrap("json.unmarshal.manifest", err)); };
  if (!doc) return manifestError(doc.error());
  if (!doc->is_object()) return manifestError(base::Errorf("cannot read %s as a manifest", typeName(*doc)));
  Document out;
  // An absent or null version keeps the default; a float, or an unsigned value above the int64
  // maximum, is refused.
  if (auto it = doc->find("version"); it != doc->end() && !it->is_null()) {
    bool fits = it->is_number_integer() &&
                (!it->is_number_unsigned() ||
                 it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!fits) return manifestError(base::Errorf("version: cannot read %s as an integer", typeName(*it)));
    out.manifest.Version = it->get<std::int64_t>();
  }
  if (base::Error err = readText(*doc, "signature", out.signature)) return manifestError(err);
  auto payloadError = [](base::Error err) { return base::Fail(base::Wrap("json.unmarshal.payload", err)); };
  auto payload = doc->find("payload");
  // A missing payload is an error, unlike a null one.
  if (payload == doc->end()) return payloadError(base::New("unexpected end of JSON input"));
  // A null payload returns with no releases, which CanonicalPayload renders as null.
  if (payload->is_null()) {
    out.manifest.NullPayload = true;
    return out;
  }
  if (!payload->is_array()) return payloadError(base::Errorf("cannot read %s as a release list", typeName(*payload)));
  for (size_t i = 0; i < payload->size(); ++i) {
    auto r = decodeRelease((*payload)[i]);
    // Releases are numbered from 1 in the error.
    if (!r) return payloadError(base::Wrap(base::Sprintf("release %d", i + 1), r.error()));
    out.manifest.Releases.push_back(std::move(*r));
  }
  return out;
}

// The payload is hashed before the key and the signature are decoded, so a malformed payload is
// reported before a bad key. Errors from the signature decode and from VerifyDecimal are passed
// back without the parsemanifest prefix.
base::Result<Manifest> ParseManifest(std::string_view data, std::string_view public_key_pem) {
  auto doc = parseManifest(data);
  if (!doc) return base::Fail(base::Wrap("parsemanifest", doc.error()));
  auto digest = doc->manifest.payloadHash();
  if (!digest) return base::Fail(base::Wrap("parsemanifest", base::Wrap("m.payloadhash", digest.error())));
  auto key = DecodePublicKey(public_key_pem);
  if (!key) return base::Fail(base::Wrap("decodepubkey", key.error()));
  std::string r, s;
  if (base::Error err = decodeSignature(doc->signature, r, s)) return base::Fail(err);
  if (base::Error err = VerifyDecimal(*key, *digest, r, s)) return base::Fail(err);
  return std::move(doc->manifest);
}

}  // namespace tessaro::wickra
