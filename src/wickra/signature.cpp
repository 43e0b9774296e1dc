/*
 * Decodes a PEM P-384 ECDSA public key with OpenSSL and verifies signatures given as decimal R and
 * S. VerifyDecimal turns the two integers into a DER ECDSA signature and hands it to VerifyDigest.
 * The OpenSSL error queue is cleared after verification and on key failures, so opensslText does
 * not report a stale error.
 */
#include "wickra/signature.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/encoding.h"
#include "base/format.h"

namespace tessaro::wickra {
namespace {

std::string opensslText() {
  unsigned long code = ERR_get_error();
  char buf[256] = "malformed key";
  // With nothing queued, the buffer keeps its default text.
  if (code != 0) ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

// The base64 body of the first PEM block of text, without white space;
// false when text holds no complete block.
bool pemBody(std::string_view text, std::string& body) {
  size_t begin = text.find("-----BEGIN ");
  if (begin == std::string_view::npos) return false;
  size_t line_end = text.find('\n', begin);
  if (line_end == std::string_view::npos) return false;
  size_t end = text.find("-----END ", line_end);
  if (end == std::string_view::npos) return false;
  // The body runs from the line after BEGIN to just before END; the label on either line is not
  // compared.
  std::string_view inner = text.substr(line_end + 1, end - line_end - 1);
  body.clear();
  for (char c : inner)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') body += c;
  return true;
}

using BigNum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The integer of a run of decimal digits (checked by the caller).
BigNum decimal(std::string_view digits) {
  std::string text(digits);
  BIGNUM* bn = nullptr;
  // BN_dec2bn returns the number of digits it consumed. Anything short of the whole text counts as
  // a failure, and any partial BIGNUM is freed.
  if (BN_dec2bn(&bn, text.c_str()) != static_cast<int>(text.size())) {
    BN_free(bn);
    return BigNum(nullptr, BN_free);
  }
  return BigNum(bn, BN_free);
}

}  // namespace

void PublicKey::free(EVP_PKEY* key) { EVP_PKEY_free(key); }

const base::Error ErrInvalidSignature = base::New("invalid payload signature");

base::Result<PublicKey> DecodePublicKey(std::string_view pem) {
  std::string body;
  if (!pemBody(pem, body)) return base::Fail(base::New("invalid public key"));
  auto der = base::Base64Decode(body);
  if (!der) return base::Fail(base::New("invalid public key"));
  const auto* p = reinterpret_cast<const unsigned char*>(der->data());
  const auto* start = p;
  PublicKey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size())));
  if (!key) return base::Fail(base::Wrap("x509.parsepkixpublickey", base::New(opensslText())));
  // d2i_PUBKEY advances p past what it parsed, so a difference from the DER size means bytes
  // follow the key.
  if (static_cast<size_t>(p - start) != der->size())
    return base::Fail(base::Wrap("x509.parsepkixpublickey", base::New("trailing data after the public key")));
  char group[64] = "";
  size_t len = 0;
  // The curve is identified by the key's group parameter, which must read secp384r1, the OpenSSL
  // name of P-384.
  if (!IsECDSAKey(key.get()) ||
      EVP_PKEY_get_utf8_string_param(key.get(), "group", group, sizeof group, &len) != 1 ||
      std::string_view(group, len) != "secp384r1") {
    ERR_clear_error();
    return base::Fail(base::New("public key is not ECDSA on P-384"));
  }
  return key;
}

bool IsECDSAKey(EVP_PKEY* key) { return key != nullptr && EVP_PKEY_get_base_id(key) == EVP_PKEY_EC; }

bool VerifyDigest(EVP_PKEY* key, std::string_view digest, std::string_view der) {
  if (!IsECDSAKey(key)) return false;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr),
                                                                   EVP_PKEY_CTX_free);
  // EVP_PKEY_verify gives 1 for a match, 0 for a mismatch and a negative value on error; only 1 is
  // accepted.
  bool ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
            EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                            reinterpret_cast<const unsigned char*>(digest.data()), digest.size()) == 1;
  ERR_clear_error();
  return ok;
}

base::Error VerifyDecimal(const PublicKey& key, std::string_view digest, std::string_view r, std::string_view s) {
  if (!allDigits(r) || !allDigits(s)) return base::New("invalid signature integer");
  BigNum br = decimal(r), bs = decimal(s);
  if (!br || !bs) return ErrInvalidSignature;
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
  // ECDSA_SIG_set0 takes ownership of both BIGNUMs only on success, so the smart pointers keep
  // them until then and are released just after.
  if (!sig || ECDSA_SIG_set0(sig.get(), br.get(), bs.get()) != 1) return ErrInvalidSignature;
  br.release();
  bs.release();
  unsigned char* der = nullptr;
  // With der null, i2d_ECDSA_SIG allocates the encoding, which OPENSSL_free releases once
  // verification is done.
  int len = i2d_ECDSA_SIG(sig.get(), &der);
  if (len <= 0) return ErrInvalidSignature;
  bool ok = VerifyDigest(key.get(), digest, std::string_view(reinterpret_cast<char*>(der), static_cast<size_t>(len)));
  OPENSSL_free(der);
  return ok ? base::Error() : ErrInvalidSignature;
}

}  // namespace tessaro::wickra
