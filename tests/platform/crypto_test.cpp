/*
 * Checks the crypto wrappers against fixed expected outputs for the digests, scrypt and AES-GCM.
 * It also checks that GCM rejects an altered ciphertext, associated data, nonce or length, and
 * rejects a wrong nonce or key size. Finally, random bytes must come out at the asked length and
 * differ between calls.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include "base/encoding.h"

namespace tessaro::platform {
namespace {

// Binary results are compared as hex so a mismatch prints readably.
std::string hex(const std::string& s) { return base::HexEncode(s); }

TEST(Crypto, DigestsMatchKnownValues) {
  EXPECT_EQ(hex(MD5("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hex(SHA256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(SHA512("abc")),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

// Test vectors of RFC 7914, section 12; the first has an empty salt.
TEST(Crypto, ScryptMatchesTheRFCVectors) {
  auto k1 = Scrypt("", "", 16, 1, 1, 64);
  ASSERT_TRUE(k1.has_value()) << k1.error().Message();
  EXPECT_EQ(hex(*k1),
            "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
            "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906");
  auto k2 = Scrypt("password", "NaCl", 1024, 8, 16, 64);
  ASSERT_TRUE(k2.has_value());
  EXPECT_EQ(hex(*k2),
            "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
            "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640");
}

TEST(Crypto, ScryptRunsWithTheStoresCost) {
  // N=32768 and r=8 need about 128·N·r = 32 MiB of working memory in scrypt; only success and the
  // 32-byte length are checked.
  auto k = Scrypt("pw", "", 32768, 8, 1, 32);
  ASSERT_TRUE(k.has_value()) << k.error().Message();
  EXPECT_EQ(k->size(), 32u);
}

TEST(Crypto, GCMMatchesAKnownAnswer) {
  // The all-zero key, nonce and one zero block (McGrew and Viega, test 14).
  auto gcm = AESGCM::New(std::string(32, '\0'));
  ASSERT_TRUE(gcm.has_value());
  auto sealed = gcm->Seal(std::string(12, '\0'), std::string(16, '\0'));
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(hex(*sealed), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
}

TEST(Crypto, GCMRefusesChangesAndBadLengths) {
  auto gcm = AESGCM::New(std::string(32, 'k'));
  ASSERT_TRUE(gcm.has_value());
  std::string nonce(12, 'n');
  auto sealed = gcm->Seal(nonce, "secret", "aad");
  ASSERT_TRUE(sealed.has_value());
  // The sealed output is the 6-byte ciphertext followed by a 16-byte tag, 22 bytes in all.
  EXPECT_EQ(sealed->size(), 6u + 16u);
  EXPECT_EQ(gcm->Open(nonce, *sealed, "aad").value(), "secret");
  // An empty plaintext, sealed and opened with no associated data, comes back empty.
  EXPECT_EQ(gcm->Open(nonce, gcm->Seal(nonce, "").value()).value(), "");
  std::string changed = *sealed;
  changed[0] ^= 1;
  // A flipped ciphertext bit, other associated data, another nonce and a 15-byte input (shorter
  // than the tag) all fail with the same authentication message.
  for (auto r : {gcm->Open(nonce, changed, "aad"), gcm->Open(nonce, *sealed, "other"),
                 gcm->Open(std::string(12, 'm'), *sealed, "aad"), gcm->Open(nonce, sealed->substr(0, 15), "aad")}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "message authentication failed");
  }
  // A 5-byte nonce or key is rejected with its size in the message, not with an authentication
  // error.
  EXPECT_EQ(gcm->Open("short", *sealed).error().Message(), "invalid nonce size 5");
  EXPECT_EQ(AESGCM::New("short").error().Message(), "invalid key size 5");
}

TEST(Crypto, RandomBytesDiffer) {
  // Equal 32-byte draws would be a chance of 2^-256, so inequality shows the source does not
  // repeat.
  auto a = RandomBytes(32), b = RandomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace tessaro::platform
