// The linked login handler: the login mapping of a linked server for one
// local login, or the default mapping for all of them. A mapping uses the
// caller's own credentials or names a remote login whose password comes
// from a vault credential. Every statement runs in master.

#include <string>
#include <string_view>

#include "base/format.h"
#include "base/secret.h"
#include "base/utf8.h"
#include "ormo/linkedservers.h"
#include "ormo/quote.h"
#include "pkg/vault/repo/provider.h"
#include "vorn/fs.h"
#include "vorn/handlers/handler_contract.h"
#include "vorn/handlers/attribute_lists.h"
#include "vorn/handlers/handlers.h"
#include "vorn/handlers/readers.h"

namespace tessaro::vorn {
namespace {

// The desired mapping as the resource gives it.
struct Mapping {
  std::string server;      // the linked server
  std::string login;       // the local login; empty for the default mapping
  bool use_self = false;
  std::string remote_login;
  std::string credential;  // the vault credential holding the remote password
};

// A text attribute read literally; absent is the empty text.
base::Error optionalText(const ResourceBlock& rb, std::string_view name, std::string& out) {
  if (!rb.Exists(name)) return {};
  auto v = rb.GetString(name);
  if (!v) return base::Wrap(name, v.error());
  out = std::move(*v);
  return {};
}

base::Result<Mapping> readMapping(const ResourceBlock& rb, const ParseContext& ctx) {
  Mapping m;
  auto server = rb.GetNameContext(ctx, {"server"});
  if (!server) return base::Fail(server.error());
  m.server = std::move(*server);
  if (rb.Exists("login")) {
    auto login = rb.GetNameContext(ctx, {"login"});
    if (!login) return base::Fail(base::Wrap("login-rb.getnamecontext", login.error()));
    m.login = std::move(*login);
  }
  return m;
}

base::Error readRemote(const ResourceBlock& rb, Mapping& m) {
  if (rb.Exists("use_self")) {
    auto v = rb.GetBool("use_self");
    if (!v) return base::Wrap("use_self", v.error());
    m.use_self = *v;
  }
  if (base::Error err = optionalText(rb, "remote_login", m.remote_login)) return err;
  if (base::Error err = optionalText(rb, "tessaro_credential", m.credential)) return err;
  return {};
}

// Appends ", name=" and text as a Unicode literal.
base::Error appendUnicode(SecretStatement& stmt, std::string_view name, std::string_view text) {
  auto q = ormo::QuoteUnicode(text);
  if (!q) return q.error();
  stmt.Append(base::Sprintf(", %s=%s", name, *q));
  return {};
}

// The remote password: the credential's password in the store the
// context names, as a Unicode literal, appended to the running text only.
base::Error appendPassword(SecretStatement& stmt, const ParseContext& ctx, const std::string& credential) {
  auto vaulter = repo::OpenVaultFS(ctx.VaultProvider, FS());
  if (!vaulter) return vaulter.error();
  auto cred = (*vaulter)->Get(credential);
  if (!cred) return base::Wrap("vault.get", cred.error());
  base::WipeOnExit wipe(cred->Password);
  auto literal = ormo::QuoteUnicode(cred->Password);
  if (!literal) return literal.error();
  base::WipeOnExit wipe_literal(*literal);
  stmt.Append(", @rmtpassword=");
  stmt.AppendSecret(*literal, "N'_redacted_'");
  return {};
}

// The sp_addlinkedsrvlogin that writes the mapping.
base::Error writeStatement(SecretStatement& stmt, const ParseContext& ctx, const Mapping& m) {
  auto qserver = ormo::QuoteUnicode(m.server);
  if (!qserver) return qserver.error();
  stmt.Append("EXEC sp_addlinkedsrvlogin @rmtsrvname=" + *qserver);
  if (m.login.empty()) {
    stmt.Append(", @locallogin=NULL");
  } else if (base::Error err = appendUnicode(stmt, "@locallogin", m.login)) {
    return err;
  }
  stmt.Append(base::Sprintf(", @useself='%s'", m.use_self ? "true" : "false"));
  if (!m.remote_login.empty())
    if (base::Error err = appendUnicode(stmt, "@rmtuser", m.remote_login)) return err;
  if (!m.credential.empty())
    if (base::Error err = appendPassword(stmt, ctx, m.credential)) return err;
  stmt.Append(";");
  return {};
}

// The drop of an existing mapping.
void drop(HandlerRun& run, const Mapping& m) {
  auto qserver = ormo::QuoteUnicode(m.server);
  if (!qserver) return void(run.Stop(qserver.error()));
  std::string local = "NULL";
  if (!m.login.empty()) {
    auto q = ormo::QuoteUnicode(m.login);
    if (!q) return void(run.Stop(q.error()));
    local = std::move(*q);
  }
  std::string message = m.login.empty()
                            ? base::Sprintf("Linked Server: %s: wildcard login is present; should be ABSENT", m.server)
                            : base::Sprintf("Linked Server: %s: Login: '%s' is present; should be ABSENT", m.server,
                                            m.login);
  run.Change(message, base::Sprintf("EXEC sp_droplinkedsrvlogin  @rmtsrvname=%s, @locallogin=%s;", *qserver, local),
             "drop-s.execute", Tone::Removal);
}

}  // namespace

ProcessResult processLinkedLogin(const ResourceBlock& rb, ParseContext ctx, const ormo::Server& srv, bool apply) {
  HandlerRun run(srv, apply);
  if (base::Error err = RefuseOtherAttributes(rb, "linked_login")) return run.Fail(err);
  if (base::Error err = readLinkedLogin(rb, ctx).First()) return run.Fail(err);
  auto m = readMapping(rb, ctx);
  if (!m) return run.Fail(m.error());
  auto [actual, err] = ormo::GetLinkedLogin(srv, m->server, m->login);
  if (err) return run.Fail(err);
  if (base::Error e = readRemote(rb, *m)) return run.Fail(e);

  if (rb.Ensure == "absent") {
    if (actual.Exists) drop(run, *m);
    return run.Done();
  }
  if (!actual.Exists && rb.Ensure != "present") return run.Done();
  if (actual.Exists && m->use_self == actual.UseSelf && base::EqualFold(m->remote_login, actual.RemoteName))
    return run.Done();

  std::string head = "Linked Server: " + m->server + ":" +
                     (m->login.empty() ? std::string(" Login: '(all users)'") : " Login: " + m->login);
  std::string change = m->use_self ? std::string(" Use Self") : " Remote Login: " + m->remote_login;
  run.Found(actual.Exists ? base::Sprintf("%s should be '%s'", head, change)
                          : base::Sprintf("%s (%s) is absent, should be PRESENT", head, change));
  SecretStatement stmt(m->server.size() + m->login.size() + m->remote_login.size() + 256);
  if (base::Error e = writeStatement(stmt, ctx, *m)) return run.Fail(e);
  run.Run(stmt, "create-s.execute");
  return run.Done();
}

}  // namespace tessaro::vorn
