/*
 * Loads a server TLS context pinned to TLS 1.2 from a PEM certificate chain and key, and runs the
 * server handshake through PRELOGIN messages instead of the raw socket. Handshake gives each
 * session in-memory read and write BIOs. Each round it drives the handshake, sends whatever the
 * session wrote as one PRELOGIN message, and on a want-read feeds in the payload of the client's
 * next message. Only a completed session is handed to the channel.
 */
#include "sim/tds/tls.h"

#include <openssl/err.h>

#include "base/format.h"
#include "sim/tds/packet.h"

namespace tessaro::sim::tds {
namespace {

// Reports the earliest queued OpenSSL error, or a fixed text when the queue is empty.
std::string sslError() {
  unsigned long e = ERR_get_error();
  if (e == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

}  // namespace

base::Result<std::shared_ptr<TLSContext>> TLSContext::Load(const std::string& cert_file,
                                                           const std::string& key_file) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return base::Fail(base::Errorf("tls: %s", sslError()));
  // Owning the context before any check means every later failure frees it through the destructor.
  std::shared_ptr<TLSContext> out(new TLSContext(ctx));
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1)
    return base::Fail(base::Errorf("tls: certificate %s: %s", cert_file, sslError()));
  if (SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    return base::Fail(base::Errorf("tls: key %s: %s", key_file, sslError()));
  if (SSL_CTX_check_private_key(ctx) != 1)
    return base::Fail(base::Errorf("tls: key %s does not match the certificate", key_file));
  return out;
}

TLSContext::~TLSContext() { SSL_CTX_free(ctx_); }

base::Error TLSContext::Handshake(Channel& ch, size_t packet_size, std::string_view first) const {
  SSL* ssl = SSL_new(ctx_);
  if (!ssl) return base::Errorf("tls: %s", sslError());
  // Memory BIOs keep OpenSSL off the socket, and SSL_free releases them with the session.
  SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  SSL_set_accept_state(ssl);
  if (!first.empty()) BIO_write(SSL_get_rbio(ssl), first.data(), static_cast<int>(first.size()));
  for (;;) {
    int r = SSL_do_handshake(ssl);
    // Whatever the session wants to send goes out as one PRELOGIN message.
    std::string out;
    char buf[16384];
    int n;
    while ((n = BIO_read(SSL_get_wbio(ssl), buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    if (!out.empty()) {
      if (auto err = WriteRawMessage(ch, PacketType::PreLogin, out, packet_size)) {
        SSL_free(ssl);
        return err;
      }
    }
    // Output is flushed before this test so that the final handshake flight still reaches the
    // client.
    if (r == 1) break;
    int e = SSL_get_error(ssl, r);
    if (e != SSL_ERROR_WANT_READ) {
      SSL_free(ssl);
      return base::Errorf("tls handshake: %s", sslError());
    }
    auto msg = ReadRawMessage(ch);
    if (!msg) {
      SSL_free(ssl);
      return base::Wrap("tls handshake", msg.error());
    }
    BIO_write(SSL_get_rbio(ssl), msg->payload.data(), static_cast<int>(msg->payload.size()));
  }
  ch.AttachTLS(ssl);
  return {};
}

}  // namespace tessaro::sim::tds
