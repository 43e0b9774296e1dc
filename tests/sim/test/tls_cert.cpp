#include "sim/test/tls_cert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace tessaro::sim::test {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// A certificate for cn and key, valid for a day, not yet signed.
CertPtr NewCert(EVP_PKEY* key, const char* cn, long serial) {
  CertPtr cert(X509_new(), X509_free);
  if (!cert) return cert;
  // OpenSSL counts versions from zero, so 2 makes an X.509 v3 certificate, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Validity starts an hour in the past, so a peer whose clock runs a little behind does not see
  // the certificate as not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  // A length of -1 takes cn up to its terminating NUL, and a position of -1 appends the entry.
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  return cert;
}

// Adds the extension given in OpenSSL's configuration syntax.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context names the issuer and the subject, so the extensions can refer to both
  // certificates; no configuration database is used.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  // Returns null when the value does not parse for this nid, which makes the caller fail.
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores its own copy, so this copy is freed whether or not the add succeeded.
  X509_EXTENSION_free(ext);
  return ok;
}

bool WritePEM(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  // A non-null cert writes the certificate. Otherwise the key is written, without a passphrase.
  bool ok = cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose flushes the file, so its result counts toward success along with the write's.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

bool WriteSelfSignedCert(const std::string& dir, std::string* cert_file, std::string* key_file) {
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) return false;
  CertPtr cert = NewCert(key.get(), "localhost", 1);
  if (!cert) return false;
  // The issuer equals the subject, and the certificate is signed with its own key.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  // X509_sign returns the signature's size, or 0 when it fails.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return false;
  *cert_file = dir + "/sim-cert.pem";
  *key_file = dir + "/sim-key.pem";
  // Short-circuits: the key file is not written if writing the certificate fails.
  return WritePEM(*cert_file, cert.get(), nullptr) && WritePEM(*key_file, nullptr, key.get());
}

bool WriteCASignedCert(const std::string& dir, const std::string& name, std::string* ca_file, std::string* cert_file,
                       std::string* key_file) {
  KeyPtr ca_key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!ca_key || !key) return false;
  // Including name in the CA's common name keeps CAs made for different names distinct.
  std::string ca_cn = "tessaro test CA " + name;
  CertPtr ca = NewCert(ca_key.get(), ca_cn.c_str(), 1);
  CertPtr cert = NewCert(key.get(), "localhost", 2);
  if (!ca || !cert) return false;
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  // Extensions go on before signing, because the signature covers them.
  if (!AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) {
    return false;
  }
  // Setting the issuer to the CA's subject lets a client that trusts the CA file build the chain.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
  if (!AddExtension(cert.get(), ca.get(), NID_basic_constraints, "CA:FALSE") ||
      !AddExtension(cert.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") ||
      !AddExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      X509_sign(cert.get(), ca_key.get(), EVP_sha256()) == 0) {
    return false;
  }
  *ca_file = dir + "/" + name + "-ca.pem";
  *cert_file = dir + "/" + name + "-cert.pem";
  *key_file = dir + "/" + name + "-key.pem";
  // The CA key is not written and is freed on return.
  return WritePEM(*ca_file, ca.get(), nullptr) && WritePEM(*cert_file, cert.get(), nullptr) &&
         WritePEM(*key_file, nullptr, key.get());
}

}  // namespace tessaro::sim::test
