// The linked login handler: the login mapping of a linked server for one
// local login, or the default mapping for all of them. A mapping uses the
// caller's own credentials or names a remote login whose password comes
// from a vault credential. Every statement runs in master.

#include "vorn/types/linked_login.h"

#include <string>
#include <string_view>

#include "base/format.h"
#include "base/secret.h"
#include "base/utf8.h"
#include "ormo/linkedservers.h"
#include "ormo/quote.h"
#include "pkg/vault/repo/provider.h"
#include "pkg/vault/vaulter.h"
#include "vorn/config/fs.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_contract.h"
#include "vorn/types/type_description.h"
#include "vorn/types/resource_key.h"
#include "vorn/kit/attribute_reads.h"

namespace tessaro::vorn {

// Built once on first call. Only server is required in every case; login, use_self, remote_login
// and tessaro_credential may be left out, and any other attribute is Refused.
const AttributeList& linkedLoginAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{"linked_login",
                                  {attrNameVar("server").Required(Need::Always), attrNameVar("login"),
                                   attrBool("use_self"), attrName("remote_login"), attrText("tessaro_credential")},
                                  Refused,
                                  {},
                                  {},
                                  {"server"}};
  return rows;
}

// Absent texts read as empty strings and an absent use_self as false, so an empty login stands for
// the default mapping of every local login. The use_self conflict is checked after ReadTheRest and
// Finish.
LinkedLoginReading readLinkedLogin(const ResourceBlock& rb, const ParseContext& ctx) {
  LinkedLoginReading out;
  AttributeReader r(rb, ctx);
  if (auto server = r.ObjectName()) out.server = *server;
  out.login = r.Name("login").value_or("");
  // Pairs each remote attribute with the field it fills, so one table drives both the reads below
  // and the use_self conflict check.
  const std::pair<const char*, std::string*> remote[] = {{"remote_login", &out.remoteLogin},
                                                         {"tessaro_credential", &out.credential}};
  for (auto [attr, text] : remote) *text = r.Text(attr, Trim::Yes).value_or("");
  out.useSelf = r.Bool("use_self").value_or(false);
  r.ReadTheRest();
  r.Finish(out);
  // The fault lands on the first non-empty remote attribute only. With use_self true, remote_login
  // "svc" and a credential, one fault is raised at remote_login and the loop stops.
  if (out.useSelf)
    for (auto [attr, text] : remote)
      if (!text->empty()) {
        AddFaultAt(out, rb, attr, base::New("can't set use_self and remote login information"));
        break;
      }
  return out;
}

namespace {

using Mapping = LinkedLoginReading;

// Appends ", name=" and text as a Unicode literal.
base::Error appendUnicode(SecretStatement& stmt, std::string_view name, std::string_view text) {
  // On a quoting error nothing is appended, so the statement keeps only what earlier parts wrote.
  auto q = ormo::QuoteUnicode(text);
  if (!q) return q.error();
  stmt.Append(base::Sprintf(", %s=%s", name, *q));
  return {};
}

// The remote password: the credential's password in the store the
// context names, as a Unicode literal, appended to the running text only.
base::Error appendPassword(SecretStatement& stmt, const ParseContext& ctx, const std::string& credential) {
  // The vault is opened from the context's provider on each call, and a failed lookup comes back
  // wrapped by vault::GetFailed.
  auto vaulter = repo::OpenVaultFS(ctx.VaultProvider, FS());
  if (!vaulter) return vaulter.error();
  auto cred = (*vaulter)->Get(credential);
  if (!cred) return vault::GetFailed(cred.error());
  // Both the plain password and its quoted literal are wiped when the function returns, on success
  // and on each error return after this point.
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
  // Parameters go in a fixed order: server, local login (NULL for the default mapping), useself,
  // then rmtuser and rmtpassword only when non-empty. A quoting or vault error returns before the
  // closing semicolon is appended.
  auto qserver = ormo::QuoteUnicode(m.server);
  if (!qserver) return qserver.error();
  stmt.Append("EXEC sp_addlinkedsrvlogin @rmtsrvname=" + *qserver);
  if (m.login.empty()) {
    stmt.Append(", @locallogin=NULL");
  } else if (base::Error err = appendUnicode(stmt, "@locallogin", m.login)) {
    return err;
  }
  stmt.Append(base::Sprintf(", @useself='%s'", m.useSelf ? "true" : "false"));
  if (!m.remoteLogin.empty())
    if (base::Error err = appendUnicode(stmt, "@rmtuser", m.remoteLogin)) return err;
  if (!m.credential.empty())
    if (base::Error err = appendPassword(stmt, ctx, m.credential)) return err;
  stmt.Append(";");
  return {};
}

// The drop of an existing mapping.
void drop(HandlerRun& run, const Mapping& m) {
  // A quoting failure stops the run without recording a change. The message calls the mapping the
  // wildcard login when login is empty.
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

// Compares the wanted mapping with the one GetLinkedLogin reads, and sends the same
// sp_addlinkedsrvlogin whether the mapping is missing or differs.
ProcessResult processLinkedLogin(const LinkedLoginReading& want, const HandlerTarget& t) {
  const ormo::Server& srv = t.srv;
  const ParseContext& ctx = t.run;
  HandlerRun run(srv, t.apply);
  if (base::Error err = want.First()) return run.Fail(err);
  const Mapping* m = &want;
  auto [actual, err] = ormo::GetLinkedLogin(srv, m->server, m->login);
  if (err) return run.Fail(err);

  if (want.ensure == "absent") {
    if (actual.Exists) drop(run, *m);
    return run.Done();
  }
  // When ensure is neither absent nor present, an existing mapping is still converged but a
  // missing one is left missing.
  if (!actual.Exists && want.ensure != "present") return run.Done();
  // The match tests use_self and the remote name, the name case-insensitively. The password is
  // never read back, so a changed credential alone causes no rewrite. linkedLoginCredential
  // repeats this test and must stay in step with it.
  if (actual.Exists && m->useSelf == actual.UseSelf && base::EqualFold(m->remoteLogin, actual.RemoteName))
    return run.Done();

  std::string head = "Linked Server: " + m->server + ":" +
                     (m->login.empty() ? std::string(" Login: '(all users)'") : " Login: " + m->login);
  std::string change = m->useSelf ? std::string(" Use Self") : " Remote Login: " + m->remoteLogin;
  run.Found(actual.Exists ? base::Sprintf("%s should be '%s'", head, change)
                          : base::Sprintf("%s (%s) is absent, should be PRESENT", head, change));
  // Reserves room for the variable texts plus 256 bytes for the fixed parameter text and the
  // password literal.
  SecretStatement stmt(m->server.size() + m->login.size() + m->remoteLogin.size() + 256);
  // Found has already recorded the difference, so a quoting or vault failure here fails the run
  // after reporting it.
  if (base::Error e = writeStatement(stmt, ctx, *m)) return run.Fail(e);
  run.Run(stmt, "create-s.execute");
  return run.Done();
}

namespace {

// "/linked_server/<server>/login/<login>", "0" for the mapping of every
// login.
base::Result<std::string> linkedLoginKey(const ResourceBlock& rb, const ParseContext& ctx) {
  // Example: server LS1 with no login gives /linked_server/LS1/login/0; with login app it gives
  // /linked_server/LS1/login/app.
  auto server = RequiredText(rb, ctx, linkedLoginAttributeRows(), "server");
  if (!server) return server;
  std::string login = "0";
  if (rb.Exists("login")) {
    auto l = SaidBy(rb, ReadName(rb, ctx, {"login"}));
    if (!l) return l;
    login = *l;
  }
  return base::Sprintf("/linked_server/%s/login/%s", *server, login);
}

// The credential of a linked login mapping that apply would write: one
// that is on the server as the reading wants it is left alone.
base::Result<std::optional<std::string>> linkedLoginCredential(const ResourceReading& r, const ormo::Server& srv) {
  const auto& m = As<LinkedLoginReading>(r);
  // No credential, a failed server read, or a mapping that already matches each give no
  // credential. Only a mapping that apply would write asks for its password.
  if (m.credential.empty()) return std::nullopt;
  auto [actual, err] = ormo::GetLinkedLogin(srv, m.server, m.login);
  if (err) return std::nullopt;
  if (actual.Exists && m.useSelf == actual.UseSelf && base::EqualFold(m.remoteLogin, actual.RemoteName))
    return std::nullopt;
  return m.credential;
}

}  // namespace

TypeDescription linkedLoginType() {
  TypeDescription d = Describe<LinkedLoginReading, readLinkedLogin, processLinkedLogin>("linked_login", linkedLoginKey,
                                                                                      linkedLoginAttributeRows);
  d.references = {
      {"server", ObjectKind::LinkedServer, [](const ResourceReading& r) { return NamesOf(As<LinkedLoginReading>(r).server); }},
      {"login", ObjectKind::Login, [](const ResourceReading& r) { return NamesOf(As<LinkedLoginReading>(r).login); }}};
  // The credential hook names tessaro_credential as the attribute that holds the vault credential.
  d.credential = CredentialAttribute{"tessaro_credential", linkedLoginCredential};
  // The mapping goes with its linked server (sp_dropserver 'droplogins')
  // and with its local login.
  d.within = [](const ResourceReading& r) {
    const auto& l = As<LinkedLoginReading>(r);
    // The login is passed as read, so the default mapping lists an empty login name.
    return std::vector<ServerObject>{{ObjectKind::LinkedServer, l.server}, {ObjectKind::Login, l.login}};
  };
  return d;
}

}  // namespace tessaro::vorn
