/*
 * Tests the signed release manifest. parseManifest decodes a document's payload list into
 * releases, and CanonicalPayload writes them back in one fixed form: tab indentation, a fixed key
 * order, normalized versions and dates, and escaped strings. ParseManifest checks an ECDSA P-384
 * signature over that canonical form using a PEM public key. Because the signature covers
 * canonical bytes rather than the received text, any reformatting of the same values verifies and
 * any changed value does not. A signature is base64 of JSON holding integers R and S, and each
 * failure's message begins with a prefix naming the step that failed.
 */
#include "wickra/manifest.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>

#include "platform/crypto.h"
#include "wickra/signature.h"
#include "wickra/signer.h"

namespace tessaro::wickra {
namespace {

using testing::Document;
using testing::Signer;

// Appears in both kPayload and kCanonical. AChangedValueBreaksTheSignature finds it to replace its
// first digit.
const std::string kSum = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Two releases covering every rule of the canonical form: a short version,
// a trimmed fraction, escapes, a byte that is not UTF-8, a missing date,
// checksum and description.
const std::string kPayload = R"([
  {"channel": "stable", "version": "1.2", "app": "tessaro", "file": "apps/tessaro/tessaro",
   "checksum": ")" + kSum + R"(", "date": "2024-03-05T14:07:09.120Z",
   "description": "a\tb <x>&y \b\f)" "\xe2\x80\xa8" " bad\xff" R"(", "commit": "c0ffee"},
  {"channel": "beta", "version": "v1.3.0-beta.1", "app": "tessaro", "file": "/apps/b", "commit": "abc"}
])";

const std::string kCanonical =
    "[\n"
    "\t{\n"
    "\t\t\"channel\": \"stable\",\n"
    "\t\t\"version\": \"1.2.0\",\n"
    "\t\t\"app\": \"tessaro\",\n"
    "\t\t\"file\": \"apps/tessaro/tessaro\",\n"
    "\t\t\"checksum\": \"" + kSum + "\",\n"
    "\t\t\"date\": \"2024-03-05T14:07:09.12Z\",\n"
    "\t\t\"description\": \"a\\tb \\u003cx\\u003e\\u0026y \\b\\f\\u2028 bad\xef\xbf\xbd\",\n"
    "\t\t\"commit\": \"c0ffee\"\n"
    "\t},\n"
    "\t{\n"
    "\t\t\"channel\": \"beta\",\n"
    "\t\t\"version\": \"1.3.0-beta.1\",\n"
    "\t\t\"app\": \"tessaro\",\n"
    "\t\t\"file\": \"/apps/b\",\n"
    "\t\t\"date\": \"0001-01-01T00:00:00Z\",\n"
    "\t\t\"commit\": \"abc\"\n"
    "\t}\n"
    "]";

TEST(CanonicalPayload, MatchesTheGoldenBytes) {
  auto doc = parseManifest(Document(kPayload, ""));
  ASSERT_TRUE(doc.has_value()) << doc.error().Message();
  auto canonical = doc->manifest.CanonicalPayload();
  ASSERT_TRUE(canonical.has_value());
  EXPECT_EQ(*canonical, kCanonical);
  // A bare list document is read as manifest version 1.
  EXPECT_EQ(doc->manifest.Version, 1);
}

TEST(CanonicalPayload, EmptyAndNullLists) {
  auto empty = parseManifest(Document("[]", ""));
  auto null = parseManifest(Document("null", ""));
  ASSERT_TRUE(empty && null);
  EXPECT_EQ(*empty->manifest.CanonicalPayload(), "[]");
  // A null list stays "null", distinct from "[]".
  EXPECT_EQ(*null->manifest.CanonicalPayload(), "null");
}

TEST(CanonicalString, EscapesLikeTheSigner) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"<>&", "\"\\u003c\\u003e\\u0026\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\""},
      {"\xff" "a\xe2\x80", "\"\\ufffda\\ufffd\\ufffd\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalString(c.in), c.want) << c.in;
}

TEST(CanonicalPayload, InvalidUTF8InAReleaseIsWrittenAsReplacementEscape) {
  Manifest m;
  Release r;
  r.Channel = "stable";
  r.Version = *ParseSemver("2.0.0");
  r.App = "t\xfe";
  r.Date = ZeroTime();
  m.Releases.push_back(r);
  // Releases built in code go through the same string canonicalization as parsed ones.
  EXPECT_NE(m.CanonicalPayload()->find("\"app\": \"t\\ufffd\""), std::string::npos);
}

class ParseManifestTest : public ::testing::Test {
 protected:
  Signer signer;
  // The key comes from the same signer, so a signature over kCanonical must verify.
  std::string pem = signer.PublicPEM();
};

TEST_F(ParseManifestTest, VerifiesTheGoldenPayloadAndItsReformattings) {
  std::string sig = signer.Sign(kCanonical);
  const std::string reformatted = R"([{"commit":"c0ffee","description":"a\tb \u003cx\u003e\u0026y \u0008\u000c)"
                                  "\xe2\x80\xa8" R"( bad\ufffd","date":"2024-03-05T14:07:09.12000Z",
      "checksum":")" + kSum + R"(","file":"apps/tessaro/tessaro","app":"tessaro","version":"v1.2","channel":"stable"},
    {"file":"/apps/b","commit":"abc","date":null,"version":"1.3.0-beta.1","channel":"beta","app":"tessaro"}])";
  for (const std::string& payload : {kPayload, reformatted}) {
    auto m = ParseManifest(Document(payload, sig), pem);
    ASSERT_TRUE(m.has_value()) << m.error().Message();
    ASSERT_EQ(m->Releases.size(), 2u);
    EXPECT_EQ(m->Releases[0].Version.String(), "1.2.0");
    EXPECT_EQ(m->Releases[1].Channel, "beta");
  }
}

TEST_F(ParseManifestTest, AChangedValueBreaksTheSignature) {
  std::string sig = signer.Sign(kCanonical);
  // Case is kept in canonical output, so "Beta" differs from "beta" just as a changed checksum
  // digit does.
  std::string digit = kPayload, channel = kPayload;
  digit.replace(digit.find(kSum), 1, "1");
  channel.replace(channel.find("\"beta\""), 6, "\"Beta\"");
  for (const std::string& payload : {digit, channel}) {
    auto m = ParseManifest(Document(payload, sig), pem);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().Message(), "invalid payload signature");
    // The error is the ErrInvalidSignature sentinel, so callers can test for it instead of
    // matching text.
    EXPECT_TRUE(base::Is(m.error(), ErrInvalidSignature));
  }
}

TEST_F(ParseManifestTest, ASignatureByAnotherKeyFails) {
  Signer other;
  auto m = ParseManifest(Document(kPayload, other.Sign(kCanonical)), pem);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().Message(), "invalid payload signature");
}

TEST_F(ParseManifestTest, NoSignatureFailsBeforeVerifying) {
  auto m = ParseManifest(Document(kPayload, ""), pem);
  ASSERT_FALSE(m.has_value());
  // An empty signature fails while decoding its JSON, before the key is used.
  EXPECT_EQ(m.error().Message(), "json.unmarshal.signature: unexpected end of JSON input");
}

TEST_F(ParseManifestTest, SignatureTextsThatAreNotTwoIntegers) {
  // SignRS returns R and S as decimal strings.
  auto [r, s] = signer.SignRS(kCanonical);
  struct Case {
    std::string signature, want_prefix;
  } cases[] = {
      {"%%%", "base64.decodestring: "},
      {base::Base64Encode("[1,2]"), "json.unmarshal.signature: "},
      {base::Base64Encode("{\"R\":1}"), "json.unmarshal.signature: "},
      {base::Base64Encode("{\"R\":\"" + r + "\",\"S\":" + s + "}"), "json.unmarshal.signature: "},
      {base::Base64Encode("{\"R\":" + r + ".0,\"S\":" + s + "}"), "invalid signature integer"},
      {base::Base64Encode("{\"R\":-" + r + ",\"S\":" + s + "}"), "invalid signature integer"},
      {base::Base64Encode("{\"R\":" + r + "e0,\"S\":" + s + "}"), "invalid signature integer"},
  };
  // R and S must be bare JSON integers. A quoted R fails JSON decoding, while a fraction, a minus
  // sign or an exponent decodes as a number but is refused as a signature integer.
  for (const auto& c : cases) {
    auto m = ParseManifest(Document(kPayload, c.signature), pem);
    ASSERT_FALSE(m.has_value()) << c.signature;
    EXPECT_EQ(m.error().Message().rfind(c.want_prefix, 0), 0u) << m.error().Message();
  }
}

TEST_F(ParseManifestTest, SignatureKeysMatchWithoutRegardToCase) {
  auto [r, s] = signer.SignRS(kCanonical);
  // Only top-level keys are matched, so the nested "R" is ignored and the lowercase r and s are
  // used.
  std::string sig = base::Base64Encode("{\"x\":{\"R\":0},\"r\":" + r + ",\"s\":" + s + "}");
  EXPECT_TRUE(ParseManifest(Document(kPayload, sig), pem).has_value());
}

TEST_F(ParseManifestTest, RWithAllDigitsOfTheOrderReadsExactly) {
  // About three in four signatures have an R of 116 digits; a double would
  // lose all but the first 17 of them.
  std::string payload = "[]";
  // R's length varies from signature to signature, so the test signs repeatedly until R has 116
  // digits, which proves a long R is read exactly.
  for (int i = 0; i < 64; ++i) {
    payload = "[]";
    auto [r, s] = signer.SignRS(payload);
    if (r.size() != 116) continue;
    auto m = ParseManifest(Document(payload, Signer::Encode(r, s)), pem);
    ASSERT_TRUE(m.has_value()) << m.error().Message();
    return;
  }
  FAIL() << "no signature with a 116-digit R in 64 tries";
}

TEST_F(ParseManifestTest, ZeroAndOversizedRAreRefused) {
  auto [r, s] = signer.SignRS(kCanonical);
  // R values of zero, one above the secp384r1 order, and 300 digits are each refused with the
  // plain signature error, not a parse error.
  BIGNUM* order = BN_new();
  const EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_secp384r1);
  BN_copy(order, EC_GROUP_get0_order(group));
  BIGNUM* one = BN_new();
  BN_one(one);
  BN_add(order, order, one);
  char* above = BN_bn2dec(order);
  for (std::string bad : {std::string("0"), std::string(above), std::string(300, '9')}) {
    auto m = ParseManifest(Document(kPayload, Signer::Encode(bad, s)), pem);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().Message(), "invalid payload signature");
  }
  OPENSSL_free(above);
  BN_free(one);
  BN_free(order);
  // The group from EC_GROUP_new_by_curve_name is owned by the caller, so it is freed here with the
  // BIGNUMs.
  EC_GROUP_free(const_cast<EC_GROUP*>(group));
}

TEST_F(ParseManifestTest, KeysThatAreRefused) {
  // A valid P-256 key parses but is refused, because only P-384 is accepted.
  Signer p256("P-256");
  std::string sig = signer.Sign(kCanonical);
  struct Case {
    std::string pem, want;
  } cases[] = {
      {"no block here", "decodepubkey: invalid public key"},
      {"-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", "decodepubkey: x509.parsepkixpublickey: "},
      {p256.PublicPEM(), "decodepubkey: public key is not ECDSA on P-384"},
  };
  for (const auto& c : cases) {
    auto m = ParseManifest(Document(kPayload, sig), c.pem);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().Message().rfind(c.want, 0), 0u) << m.error().Message();
  }
}

TEST_F(ParseManifestTest, ThePEMLabelIsNotExamined) {
  std::string p = pem;
  // Renaming the PEM block's label still verifies, since only the encoded key is read.
  p.replace(p.find("BEGIN PUBLIC KEY"), 16, "BEGIN SOMETHING");
  EXPECT_TRUE(ParseManifest(Document(kPayload, signer.Sign(kCanonical)), p).has_value());
}

TEST(ParseManifestDecoding, DocumentsThatDoNotDecode) {
  struct Case {
    std::string doc, want_prefix;
  } cases[] = {
      {"not json", "parsemanifest: json.unmarshal.manifest: "},
      {"[]", "parsemanifest: json.unmarshal.manifest: "},
      {R"({"version": "1", "payload": []})", "parsemanifest: json.unmarshal.manifest: "},
      {R"({"version": 1})", "parsemanifest: json.unmarshal.payload: unexpected end of JSON input"},
      {R"({"payload": {}})", "parsemanifest: json.unmarshal.payload: "},
      {R"({"payload": [{"channel": "stable"}]})", "parsemanifest: json.unmarshal.payload: release 1: release has no version"},
      {R"({"payload": [null]})", "parsemanifest: json.unmarshal.payload: release 1: release has no version"},
      {R"({"payload": [{"version": "one"}]})", "parsemanifest: json.unmarshal.payload: release 1: version \"one\": major number \"one\" is not a number"},
      {R"({"payload": [{"version": "1.0.0", "date": "yesterday"}]})", "parsemanifest: json.unmarshal.payload: release 1: date: "},
      {R"({"payload": [{"version": "1.0.0", "file": 3}]})", "parsemanifest: json.unmarshal.payload: release 1: file: "},
  };
  Signer signer;
  for (const auto& c : cases) {
    // Raw strings are parsed here, so the document must be an object with an integer version and a
    // payload list. A missing payload reads as empty input, releases are numbered from 1, and a
    // null release is reported as having no version.
    auto m = ParseManifest(c.doc, signer.PublicPEM());
    ASSERT_FALSE(m.has_value()) << c.doc;
    EXPECT_EQ(m.error().Message().rfind(c.want_prefix, 0), 0u) << m.error().Message();
  }
}

}  // namespace
}  // namespace tessaro::wickra
