#pragma once
// TLS for the server side of a connection: a context from a certificate and
// key (TLS 1.2 at most, as the protocol's pre-login handshake expects), and
// the handshake carried inside PRELOGIN packets.

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "base/error.h"
#include "sim/tds/channel.h"

namespace tessaro::sim::tds {

/// A server TLS context loaded from PEM files.
class TLSContext {
 public:
  /// Loads the certificate chain and private key; fails naming the file.
  static base::Result<std::shared_ptr<TLSContext>> Load(const std::string& cert_file, const std::string& key_file);
  TLSContext(const TLSContext&) = delete;
  TLSContext& operator=(const TLSContext&) = delete;
  ~TLSContext();

  /// Runs the server handshake with the client inside PRELOGIN packets
  /// and, when it succeeds, attaches the session to the channel. first is
  /// the client's first handshake message when it was read already.
  base::Error Handshake(Channel& ch, size_t packet_size, std::string_view first) const;

 private:
  explicit TLSContext(SSL_CTX* ctx) : ctx_(ctx) {}
  SSL_CTX* ctx_;
};

}  // namespace tessaro::sim::tds
