#include "update/https_server.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <signal.h>

#include <cstdio>
#include <memory>

namespace tessaro::update::testing {
namespace {

// A self-signed certificate for key with the given alternative names.
X509* selfSigned(EVP_PKEY* key, const std::string& san) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("update test"), -1,
                             -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair<int, std::string>{NID_subject_alt_name, san},
                            {NID_basic_constraints, "critical,CA:TRUE"}}) {
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str())) {
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
  }
  X509_sign(cert, key, EVP_sha256());
  return cert;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
  }
}

}  // namespace

HTTPSServer::HTTPSServer(const std::string& dir, const std::string& san) {
  // A client that hangs up mid-reply must not end the test program.
  ::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(selfSigned(key.get(), san), X509_free);
  ca_file_ = dir + "/cert.pem";
  if (FILE* f = std::fopen(ca_file_.c_str(), "w")) {
    PEM_write_X509(f, cert.get());
    std::fclose(f);
  }
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate(ctx_, cert.get()) == 1 && SSL_CTX_use_PrivateKey(ctx_, key.get()) == 1) Start();
}

HTTPSServer::~HTTPSServer() {
  Stop();
  SSL_CTX_free(ctx_);
}

std::string HTTPSServer::URL() const { return "https://127.0.0.1:" + std::to_string(port()); }

void HTTPSServer::Route(const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  routes_[path] = std::move(reply);
}

std::vector<std::string> HTTPSServer::Requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

void HTTPSServer::Serve(int fd) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  std::string head;
  if (SSL_accept(ssl) == 1) {
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
  }
  size_t line_end = head.find("\r\n");
  if (line_end != std::string::npos) {
    std::string line = head.substr(0, line_end);
    std::string target = line.substr(line.find(' ') + 1);
    target = target.substr(0, target.find(' '));
    Reply reply{404, "not found", ""};
    {
      std::lock_guard lock(mu_);
      requests_.push_back("GET " + target);
      if (auto it = routes_.find(target); it != routes_.end()) reply = it->second;
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    if (!reply.location.empty()) out += "Location: " + reply.location + "\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    for (size_t off = 0; off < out.size();) {
      int n = SSL_write(ssl, out.data() + off, static_cast<int>(out.size() - off));
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

}  // namespace tessaro::update::testing
