/*
 * Checks the vault Credential helpers: testHashed against hashes made outside the program, the
 * UCS-2 conversion, the order of hash validation errors, Hashed and Test on hashed and plain
 * passwords, and Masked. Reference vectors come from a tab-separated file found through
 * TESSARO_SOURCE_DIR.
 */
#include "pkg/vault/credential.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "base/file.h"
#include "base/utf8.h"

namespace tessaro::vault {
namespace {

struct Vector {
  std::string password;
  std::string hash;
};

// Hashes made outside the program (testdata/make_sqlhashes.py, hashlib).
std::vector<Vector> loadVectors() {
  // TESSARO_SOURCE_DIR must be set before these tests run.
  std::string path = std::string(::getenv("TESSARO_SOURCE_DIR")) + "/tests/pkg/vault/testdata/sqlhashes.txt";
  std::string text = base::ReadFile(path).value();
  std::vector<Vector> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end - pos);
    // A final line without a newline still ends the loop, since npos moves pos to the end.
    pos = end == std::string::npos ? text.size() : end + 1;
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    // Each line holds the password bytes in hex, a tab, then the expected hash text.
    out.push_back({base::HexDecode(line.substr(0, tab)).value(), line.substr(tab + 1)});
  }
  return out;
}

TEST(TestHashed, MatchesIndependentVectors) {
  auto vectors = loadVectors();
  ASSERT_EQ(vectors.size(), 5u);
  for (const auto& v : vectors) {
    EXPECT_EQ(testHashed(v.password, v.hash).value(), true) << v.hash;
    // Only the digits after 0x are upper-cased, showing hex case does not matter.
    std::string upper = "0x" + base::Upper(v.hash.substr(2));
    EXPECT_EQ(testHashed(v.password, upper).value(), true) << upper;
    // An added trailing space or leading character must not match, so every byte of the password
    // counts.
    EXPECT_EQ(testHashed(v.password + " ", v.hash).value(), false);
    EXPECT_EQ(testHashed("x" + v.password, v.hash).value(), false);
  }
}

TEST(TestHashed, NonBMPCharactersAreSurrogatePairs) {
  EXPECT_EQ(base::HexEncode(str2ucs2("a\xF0\x9F\x94\x91")), "61003dd811dd");
  EXPECT_EQ(base::HexEncode(str2ucs2("\xff")), "fdff");
  // The vector with the key emoji only matches when it is hashed as a pair.
  auto vectors = loadVectors();
  EXPECT_EQ(testHashed(vectors[3].password, vectors[3].hash).value(), true);
}

TEST(TestHashed, ChecksInOrder) {
  std::string good = loadVectors()[0].hash;
  std::string badHex = good;
  // Position 10 lies among the hex digits, so the length stays 142 and only decoding fails.
  badHex[10] = 'g';
  std::string oldVersion = "0x0100" + good.substr(6);
  // 6 + 100 gives 106 characters, rejected on length before the version is read.
  std::string badVersionShort = "0x0200" + good.substr(6, 100);
  struct Case {
    std::string hash;
    std::string err;
  } cases[] = {
      {"0x0200", "bad password hash length: want 142; got: 6"},
      {good + "00", "bad password hash length: want 142; got: 144"},
      {badVersionShort, "bad password hash length: want 142; got: 106"},
      {badHex, "hex.decodestring: invalid byte: U+0067 'g'"},
      {oldVersion, "invalid hash version"},
      // The prefix characters are skipped, not checked.
      {"zz" + good.substr(2, 2) + "01" + good.substr(6), "invalid hash version"},
  };
  // Checks run as length, then hex decoding, then version, so each case trips only the first
  // failing one.
  for (const auto& c : cases) {
    auto r = testHashed("P@ssw0rd", c.hash);
    ASSERT_FALSE(r.has_value()) << c.hash;
    EXPECT_EQ(r.error().Message(), c.err);
  }
}

TEST(Credential, HashedAndTest) {
  // A hash that is too short still counts as hashed and fails only when tested.
  Credential hashOnly{"n", "l", "0x0200", ""};
  EXPECT_TRUE(hashOnly.Hashed());
  EXPECT_EQ(hashOnly.Test("x").error().Message(), "bad password hash length: want 142; got: 6");
  EXPECT_TRUE((Credential{"n", "l", "0x0100abc", ""}.Hashed()));
  // The prefix check is case-sensitive and accepts only 0x0100 and 0x0200.
  EXPECT_FALSE((Credential{"n", "l", "0X0200abc", ""}.Hashed()));
  EXPECT_FALSE((Credential{"n", "l", "0x0300abc", ""}.Hashed()));

  auto v = loadVectors()[0];
  EXPECT_EQ((Credential{"n", "l", v.hash, ""}.Test(v.password).value()), true);

  // Text without a hash prefix is compared as plain text, exactly and case-sensitively.
  Credential plain{"n", "l", "Secret", ""};
  EXPECT_EQ(plain.Test("Secret").value(), true);
  for (const char* typed : {"secret", "SECRET", "Secret ", " Secret", "Secre", ""})
    EXPECT_EQ(plain.Test(typed).value(), false) << typed;
}

TEST(Credential, Masked) {
  std::string hash142 = loadVectors()[0].hash;
  struct Case {
    std::string password;
    std::string want;
  } cases[] = {
      {"", "... (0 chars)"},
      {"a", "a... (1 char)"},
      {"ab", "ab... (2 chars)"},
      {"abcdef", "ab... (6 chars)"},
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x94\x91", "\xC3\xA9\xE4\xB8\xAD... (3 chars)"},
      {std::string(1234, 'x'), "xx... (1,234 chars)"},
      {hash142, hash142.substr(0, 10) + "... (142 chars)"},
      {"0x0200", "0x0200... (6 chars)"},
  };
  // Two characters are kept, but a Hashed-style value shows up to ten. Counts are characters, not
  // bytes, with thousands separators.
  for (const auto& c : cases) EXPECT_EQ((Credential{"n", "", c.password, ""}.Masked()), c.want);
}

}  // namespace
}  // namespace tessaro::vault
