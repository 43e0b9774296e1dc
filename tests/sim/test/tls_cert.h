#pragma once
// A throw-away self-signed certificate for TLS tests.

#include <string>

namespace tessaro::sim::test {

/// Writes a new self-signed certificate for "localhost" and its key as PEM
/// files into dir; false when OpenSSL fails.
bool WriteSelfSignedCert(const std::string& dir, std::string* cert_file, std::string* key_file);

}  // namespace tessaro::sim::test
