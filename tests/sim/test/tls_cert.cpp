#include "sim/test/tls_cert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ec.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace tessaro::sim::test {

bool WriteSelfSignedCert(const std::string& dir, std::string* cert_file, std::string* key_file) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) return false;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return false;
  *cert_file = dir + "/sim-cert.pem";
  *key_file = dir + "/sim-key.pem";
  FILE* c = std::fopen(cert_file->c_str(), "w");
  if (!c) return false;
  bool ok = PEM_write_X509(c, cert.get()) == 1;
  std::fclose(c);
  FILE* k = std::fopen(key_file->c_str(), "w");
  if (!k) return false;
  ok = ok && PEM_write_PrivateKey(k, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(k);
  return ok;
}

}  // namespace tessaro::sim::test
