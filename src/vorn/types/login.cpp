// The login handler: a SQL login (a name without a backslash) or a Windows
// login or group (DOMAIN\name). It creates a missing login, drops one that
// must be absent, and converges disabled, password policy, expiration and
// default database. A SQL login gets the password (or password hash) of a
// vault credential and a SID, and the SID of each one it creates or finds
// is kept in the SID map so the login can get the same SID on other servers.

#include "vorn/types/login.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/encoding.h"
#include "base/format.h"
#include "base/secret.h"
#include "base/utf8.h"
#include "ormo/logins.h"
#include "ormo/quote.h"
#include "pkg/sidmap/sidmap.h"
#include "pkg/vault/repo/provider.h"
#include "pkg/vault/vaulter.h"
#include "vorn/config/fs.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_contract.h"
#include "vorn/kit/handler_util.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/plan/server_refusals.h"
#include "vorn/run/run_sidmap.h"
#include "vorn/types/type_description.h"
#include "vorn/types/resource_key.h"
#include "vorn/plan/catalog_refusals.h"

namespace tessaro::vorn {

const AttributeList& loginAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{
      "login",
      {attrNameVar("login"), attrNameVar("name"), attrBool("disabled"), attrText("tessaro_credential"), attrText("sid"),
       attrNameVar("default_database"), attrBool("check_policy"), attrBool("check_expiration")},
      Refused,
      {},
      {},
      {"name", "login"}};
  return rows;
}

base::Error CheckSID(std::string_view login, std::string_view from, std::string_view sid) {
  std::string_view digits = sid.starts_with("0x") ? sid.substr(2) : std::string_view();
  if (!digits.empty() && digits.size() <= 2 * 85 && base::HexDecode(digits)) return {};
  return base::Errorf("login %s: the SID from %s is not 0x and 1 to 85 bytes in hexadecimal: %s", login, from, sid);
}

LoginReading readLogin(const ResourceBlock& rb, const ParseContext& ctx) {
  LoginReading out;
  AttributeReader r(rb, ctx);
  if (auto name = r.ObjectName()) out.name = *name;
  out.disabled = r.Bool("disabled");
  out.checkPolicy = r.Bool("check_policy");
  out.checkExpiration = r.Bool("check_expiration");
  out.credential = r.Text("tessaro_credential", Trim::Yes);
  out.sid = r.Text("sid", Trim::Yes);
  out.defaultDatabase = r.Text("default_database", Trim::Yes);
  r.ReadTheRest();
  r.Finish(out);
  if (!out.credential || out.credential->empty())
    if (auto required = ReadNonEmpty(rb, ParseContext{}, "tessaro_credential"); !required)
      out.noCredential = required.error().InPlace();
  if (rb.Ensure != "absent" && out.sid && !out.sid->empty()) {
    // Its length is the edition's (RefuseSQLLoginSID), checked before
    // sending and by the handler.
    if (base::Error err = CheckSID(out.name.empty() ? rb.ResourceID : out.name, "the sid attribute", *out.sid))
      AddFaultAt(out, rb, "sid", err);
  }
  if (rb.Ensure != "absent")
    if (base::Error e = RefusePasswordOptions(out.name, out.checkPolicy, out.checkExpiration))
      AddFaultAt(out, rb, out.checkExpiration ? "check_expiration" : "check_policy", e);
  if (rb.Ensure == "absent")
    if (base::Error e = RefuseSystemDrop(DropKind::Login, out.name, ctx.Collation)) out.faults.push_back(e);
  return out;
}

namespace {

std::string upperBool(bool b) { return b ? "TRUE" : "FALSE"; }

std::string hexSID(const ormo::lake::Bytes& sid) {
  return "0x" + base::HexEncode(std::string_view(reinterpret_cast<const char*>(sid.data()), sid.size()));
}

// The quoted name, or the quoting failure in the run.
std::optional<std::string> quoted(HandlerRun& run, std::string_view name) {
  auto q = ormo::QuoteName(name);
  if (!q) return run.Stop(q.error()), std::nullopt;
  return *q;
}

// The handler's work. Logins are read and changed in master, through the
// target handle's own pool of master, whatever database the target names:
// no login needs a handle (and a connection) of its own.
class LoginHandler {
 public:
  LoginHandler(const LoginReading& want, const HandlerTarget& t, sidmap::SIDMap& sids)
      : ctx_(t.run), srv_(t.srv), sids_(sids), run_(t.srv, t.apply), want_(want) {}

  ProcessResult Process();

 private:
  bool create(const std::string& name, bool windows);
  ormo::Login created(const std::string& name, bool windows);
  base::Error recordSID(const ormo::Login& login);
  bool needsRow(const std::string& name, bool windows) const;
  bool send(const SecretStatement& stmt, const std::string& name, bool windows);
  bool sqlLogin(const std::string& name, const std::string& qname);
  std::optional<std::string> sid(const std::string& name);
  bool converge(const std::string& name, const ormo::Login& login);
  bool disabled(const std::string& name, const ormo::Login& login, const std::string& qname);
  bool onOff(const std::string& name, const std::string& qname, const std::optional<bool>& want, bool actual,
             std::string_view what, std::string_view option, std::string_view label, std::string_view also = {});

  const ParseContext& ctx_;
  const ormo::Server& srv_;  // the target's handle
  sidmap::SIDMap& sids_;
  HandlerRun run_;
  bool kindUnknown_ = false;  // a Windows name not created yet: user or group
  LoginReading want_;
  std::optional<base::WithError<ormo::Login>> readBack_;  // read in the creating request
};

ProcessResult LoginHandler::Process() {
  if (base::Error err = want_.First()) return run_.Fail(err);
  const std::string* name = &want_.name;
  bool windows = name->find('\\') != std::string::npos;

  auto [login, err] = ormo::GetLogin(srv_, *name);
  if (err) return run_.Fail(base::Wrap("getlogin", err));

  if (want_.ensure == "absent") {
    if (!login.Exists) return run_.Done();
    // The check before sending refuses dropping the login the run connects
    // as, and sa.
    if (base::CollationEqual(*name, srv_.OriginalLogin, srv_.Collation))
      return run_.Fail(MissedByTheCheck(base::Errorf("can't drop active login: %s", *name)));
    if (base::CollationEqual(*name, "sa", srv_.Collation))
      return run_.Fail(MissedByTheCheck(base::New("can't drop the 'sa' login")));
    auto qname = quoted(run_, *name);
    if (!qname) return run_.Done();
    run_.Change(base::Sprintf("Login: '%s' is present; should be ABSENT", *name), "DROP LOGIN " + *qname + ";",
                "drop-s.execute", Tone::Removal);
    return run_.Done();
  }

  if (want_.ensure == "present" && !login.Exists) {
    if (!create(*name, windows)) return run_.Done();
    if (!run_.applying()) {
      // Nothing was created: compare with what the creation would leave,
      // with no second read of a login known to be missing.
      login = created(*name, windows);
    } else if (!needsRow(*name, windows)) {
      return run_.Done();
    } else {
      // Read in the creating request, or else after it.
      auto again = readBack_ ? std::move(*readBack_) : ormo::GetLogin(srv_, *name);
      if (again.err) return run_.Fail(base::Wrap("getlogin", again.err));
      login = std::move(again.value);
      if (!login.Exists) return run_.Fail(base::Errorf("login added but doesn't exist: %s", *name));
    }
  }
  if (!login.Exists) return run_.Done();
  if (base::Error e = recordSID(login)) return run_.Fail(base::Wrap("state.sids.set", e));
  converge(*name, login);
  return run_.Done();
}

// In apply mode, keeps the SID of a SQL login that exists (just created, or
// created by a run that ended before it could record it) when the SID map
// has none for its name; an entry is never changed.
base::Error LoginHandler::recordSID(const ormo::Login& login) {
  if (!run_.applying() || login.Type != "S" || srv_.AzureDB() || sids_.Exists(login.Name)) return {};
  return sids_.Set(login.Name, hexSID(login.SID));
}

// Whether the handler needs the row of the login it just created: to
// compare a property the resource names, or for the SID of a SQL login the
// SID map does not hold yet. Otherwise the creation is not read back.
bool LoginHandler::needsRow(const std::string& name, bool windows) const {
  if (want_.disabled || want_.checkPolicy || want_.checkExpiration || want_.defaultDatabase) return true;
  return !windows && !srv_.AzureDB() && !sids_.Exists(name);
}

// Logs the creation and its statement, and runs it in apply mode. False
// when the handler must return.
bool LoginHandler::create(const std::string& name, bool windows) {
  run_.Found(base::Sprintf("Login: '%s' is absent; should be PRESENT", name));
  auto qname = quoted(run_, name);
  if (!qname) return false;
  if (windows) {
    SecretStatement stmt;
    stmt.Append("CREATE LOGIN " + *qname + " FROM WINDOWS;");
    return send(stmt, name, windows);
  }
  return sqlLogin(name, *qname);
}

// Runs the creation; in apply mode, when the handler needs the new row,
// with the login's read in the same request (not on Azure SQL Database,
// whose logins are read apart).
bool LoginHandler::send(const SecretStatement& stmt, const std::string& name, bool windows) {
  if (!run_.applying() || srv_.AzureDB() || !needsRow(name, windows)) return run_.Run(stmt, "create-s.execute");
  return run_.Run(stmt, "create-s.execute", [&](const ormo::lake::Pool::Outcome& outcome) {
    readBack_ = ormo::CreateAndGetLogin(srv_, stmt.Text(), name, outcome);
    return readBack_->err;
  });
}

// The login as CREATE LOGIN leaves it, for the test pass to compare with:
// enabled, CONNECT SQL granted, master as its default database and, for a
// SQL login, the password policy checked and expiration not. Whether a
// Windows name is a user or a group shows only once it is created.
ormo::Login LoginHandler::created(const std::string& name, bool windows) {
  ormo::Login login;
  login.Name = name;
  login.Type = windows ? "U" : "S";
  login.Disabled = false;
  login.ConnectGranted = true;
  login.DefaultDatabase = "master";
  login.PolicyChecked = !windows;
  login.ExpirationChecked = false;
  login.Exists = true;
  kindUnknown_ = windows;
  return login;
}

// CREATE LOGIN with the credential's password or hash and the SID, if one
// is known. The SID and the hash are checked before anything is built: both
// go into the statement unquoted.
bool LoginHandler::sqlLogin(const std::string& name, const std::string& qname) {
  if (want_.noCredential) return run_.Stop(want_.noCredential);
  const std::string* credname = &*want_.credential;
  auto vaulter = repo::OpenVaultFS(ctx_.VaultProvider, FS());
  if (!vaulter) return run_.Stop(vaulter.error());
  auto cred = (*vaulter)->Get(*credname);
  if (!cred) return run_.Stop(vault::GetFailed(cred.error()));
  base::WipeOnExit wipe(cred->Password);
  bool hashed = cred->Hashed();
  // The check before sending refuses a malformed hash.
  if (base::Error err = RefuseMalformedPasswordHash(*credname, cred->Password))
    return run_.Stop(MissedByTheCheck(err));
  auto sid = this->sid(name);
  if (!sid) return false;

  SecretStatement stmt(qname.size() + cred->Password.size() * 2 + sid->size() + 64);
  stmt.Append("CREATE LOGIN " + qname + " WITH PASSWORD=");
  if (hashed) {
    stmt.AppendSecret(cred->Password, "_masked_");
    stmt.Append(" HASHED ");
  } else {
    auto literal = ormo::QuoteUnicode(cred->Password);
    if (!literal) return run_.Stop(literal.error());
    base::WipeOnExit wipe_literal(*literal);
    stmt.AppendSecret(*literal, "N'_masked_'");
    stmt.Append(" ");
  }
  if (!sid->empty()) stmt.Append(", SID=" + *sid);
  stmt.Append(";");
  return send(stmt, name, false);
}

// The SID for a new SQL login: the sid attribute when present (none when
// it is empty), else the SID map's entry. Nothing when the handler must
// return.
std::optional<std::string> LoginHandler::sid(const std::string& name) {
  std::string sid;
  std::string_view from;
  if (want_.sid) {
    sid = *want_.sid;
    from = "the sid attribute";
    // The check before sending refuses a sid the edition does not take.
    if (base::Error err = sid.empty() ? base::Error() : RefuseSQLLoginSID(sid, srv_.EngineEdition))
      return run_.Stop(MissedByTheCheck(err)), std::nullopt;
  } else if (auto mapped = sids_.Get(name)) {
    sid = std::move(*mapped);
    from = "the SID map";
    if (base::Error err = CheckSID(name, from, sid)) return run_.Stop(err), std::nullopt;
    // Azure SQL Database and a managed instance keep SIDs of another form
    // than SQL Server: an entry of the other form is never sent, and the
    // server makes the login's SID.
    if (RefuseSQLLoginSID(sid, srv_.EngineEdition)) {
      logMessage(srv_.InstanceName,
                 base::Sprintf("Login: '%s': the SID map's SID is not of the form this edition takes; the server "
                               "makes the SID",
                               name));
      return std::string();
    }
  }
  if (base::Error err = sid.empty() ? base::Error() : CheckSID(name, from, sid)) return run_.Stop(err), std::nullopt;
  return sid;
}

// Compares and converges the properties the resource names, in order.
bool LoginHandler::converge(const std::string& name, const ormo::Login& login) {
  auto qname = quoted(run_, login.Name);
  if (!qname) return false;
  if (want_.disabled && !disabled(name, login, *qname)) return false;
  // The server refuses CHECK_POLICY = OFF while CHECK_EXPIRATION is ON:
  // expiration is turned off before the policy, or with it when the
  // resource leaves expiration alone; the policy on before expiration.
  bool expirationFirst = login.ExpirationChecked && !want_.checkExpiration.value_or(true);
  bool expirationWithPolicy = login.ExpirationChecked && !want_.checkExpiration && want_.checkPolicy == false;
  auto policy = [&] {
    return onOff(name, *qname, want_.checkPolicy, login.PolicyChecked, "policy checked", "CHECK_POLICY",
                 "execute-policy-checked", expirationWithPolicy ? ", CHECK_EXPIRATION = OFF" : "");
  };
  auto expiration = [&] {
    return onOff(name, *qname, want_.checkExpiration, login.ExpirationChecked, "expiration checked",
                 "CHECK_EXPIRATION", "execute-expiration-checked");
  };
  if (!(expirationFirst ? expiration() && policy() : policy() && expiration())) return false;
  if (!want_.defaultDatabase) return true;
  const std::string* db = &*want_.defaultDatabase;
  if (base::CollationEqual(*db, login.DefaultDatabase, srv_.Collation)) return true;
  auto qdb = quoted(run_, *db);
  if (!qdb) return false;
  return run_.Change(
      base::Sprintf("Login: '%s' default database is '%s'l should be '%s'", name, login.DefaultDatabase, *db),
      "ALTER LOGIN " + *qname + " WITH DEFAULT_DATABASE = " + *qdb + ";", "execute-default-database");
}

// A Windows group is disabled when it lacks CONNECT SQL; any other login
// has its own disabled flag. The connected login is never disabled.
bool LoginHandler::disabled(const std::string& name, const ormo::Login& login, const std::string& qname) {
  const std::optional<bool>& want = want_.disabled;
  if (kindUnknown_ && *want) {
    // A group is disabled by revoking CONNECT SQL, a user by ALTER LOGIN.
    logMessage(srv_.InstanceName, base::Sprintf("Login: '%s' disabled: compared after creation", name));
    return true;
  }
  if (login.Type == "G") {
    if (*want != login.ConnectGranted) return true;
    std::string message = base::Sprintf("Group: '%s' disabled is %s; should be %s", name,
                                        upperBool(!login.ConnectGranted), upperBool(*want));
    if (*want) return run_.Change(message, "REVOKE CONNECT SQL FROM " + qname + ";", "execute-disable", Tone::Removal);
    return run_.Change(message, "GRANT CONNECT SQL TO " + qname + ";", "execute-disable");
  }
  if (*want == login.Disabled) return true;
  // The check before sending refuses disabling the login the run connects
  // as.
  if (*want && base::CollationEqual(name, srv_.OriginalLogin, srv_.Collation))
    return run_.Stop(MissedByTheCheck(base::Errorf("can't disable active login: %s", name)));
  std::string message =
      base::Sprintf("Login: '%s' disabled is %s; should be %s", name, upperBool(login.Disabled), upperBool(*want));
  if (*want) return run_.Change(message, "ALTER LOGIN " + qname + " DISABLE;", "execute-disable", Tone::Removal);
  return run_.Change(message, "ALTER LOGIN " + qname + " ENABLE;", "execute-disable");
}

// One ON/OFF option of ALTER LOGIN ... WITH, when the resource names it,
// with the options also set in the same statement.
bool LoginHandler::onOff(const std::string& name, const std::string& qname, const std::optional<bool>& want,
                         bool actual, std::string_view what, std::string_view option, std::string_view label,
                         std::string_view also) {
  if (!want) return true;
  if (*want == actual) return true;
  return run_.Change(base::Sprintf("Login: '%s' %s is %s; should be %s", name, what, ormo::BoolToOnOff(actual),
                                   ormo::BoolToOnOff(*want)),
                     base::Sprintf("ALTER LOGIN %s WITH %s = %s%s;", qname, option, ormo::BoolToOnOff(*want), also),
                     label);
}

}  // namespace

ProcessResult processLogin(const LoginReading& want, const HandlerTarget& t) {
  const ParseContext& ctx = t.run;
  // The run's map, opened by its first login resource; a context outside a
  // run gets one for this resource alone.
  RunSIDMap own;
  auto sids = (ctx.SIDs != nullptr ? *ctx.SIDs : own).Open();
  if (!sids) {
    ProcessResult r = NewProcessResult();
    r.Error = base::Wrap("sidmap.open", sids.error());
    return r;
  }
  return LoginHandler(want, t, **sids).Process();
}

namespace {

// The credential of a SQL login that apply would create: a login already on
// the server, or a Windows one, is never created with a password.
base::Result<std::optional<std::string>> loginCredential(const ResourceReading& r, const ormo::Server& srv) {
  const auto& login = As<LoginReading>(r);
  if (login.name.empty() || login.name.find('\\') != std::string::npos) return std::nullopt;
  auto [found, err] = ormo::GetLogin(srv, login.name);
  if (err || found.Exists) return std::nullopt;
  if (login.noCredential) return base::Fail(login.noCredential);
  return login.credential;
}

}  // namespace

TypeDescription loginType() {
  TypeDescription d = Describe<LoginReading, readLogin, processLogin>(
      "login", [](const ResourceBlock& rb, const ParseContext& ctx) { return KeyOf("/login/", OwnName(rb, ctx)); },
      loginAttributeRows);
  d.creates = [](const ResourceReading& r) {
    const auto& login = As<LoginReading>(r);
    return std::vector<ServerObject>{{ObjectKind::Login, login.name, {}, base::Upper(login.sid.value_or(""))}};
  };
  d.credential = CredentialAttribute{"tessaro_credential", loginCredential, true};
  d.altersByDefault = "sa";
  d.references = {{.attribute = "default_database",
                   .kind = ObjectKind::Database,
                   .names = [](const ResourceReading& r) { return NamesOf(As<LoginReading>(r).defaultDatabase); },
                   .refusal = [](const ResourceReading&, const std::string& name) {
                     return base::Sprintf("The database '%s' does not exist. Supply a valid database name.", name);
                   }}};
  return d;
}

}  // namespace tessaro::vorn
