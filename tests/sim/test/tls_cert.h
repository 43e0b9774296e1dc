#pragma once
// Throw-away certificates for TLS tests: self-signed ones, and a test CA with
// a server certificate it signed. The keys are made fresh on every call and
// live only in the test's temporary folder.

#include <string>

namespace tessaro::sim::test {

/// Writes a new self-signed certificate for "localhost" and its key as PEM
/// files into dir; false when OpenSSL fails.
bool WriteSelfSignedCert(const std::string& dir, std::string* cert_file, std::string* key_file);

/// Writes a new test CA named name ("<name>-ca.pem") and a server certificate
/// it signed for "localhost" and 127.0.0.1 ("<name>-cert.pem", key in
/// "<name>-key.pem") into dir; false when OpenSSL fails. The CA's own key is
/// dropped once it has signed.
bool WriteCASignedCert(const std::string& dir, const std::string& name, std::string* ca_file, std::string* cert_file,
                       std::string* key_file);

}  // namespace tessaro::sim::test
