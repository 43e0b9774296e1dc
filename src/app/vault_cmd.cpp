// The vault commands: list, save, test, init and get.
#include "app/vault_cmd.h"

#include "base/encoding.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/secret.h"
#include "base/utf8.h"
#include "log/log.h"
#include "ormo/logins.h"
#include "pkg/result/table.h"
#include "pkg/sidmap/sidmap.h"
#include "pkg/vault/repo/provider.h"
#include "pkg/vault/repo/repo.h"
#include "pkg/vault/wincred.h"
#include "platform/terminal.h"

namespace tessaro::app {
namespace {

Status failed(const base::Error& err) {
  log::Error(err);
  return Status::Failed;
}

Status failed(std::string_view message) {
  log::Error(message);
  return Status::Failed;
}

// Checks the provider and opens its store; a failure is logged.
std::unique_ptr<vault::Vaulter> providerStore(App& a) {
  if (base::Error err = a.setupvault()) {
    log::Error(err);
    return nullptr;
  }
  auto store = openvault(a.Vault.Provider);
  if (!store) {
    log::Error(store.error());
    return nullptr;
  }
  return std::move(*store);
}

// providerStore, then the "Vault File" line.
std::unique_ptr<vault::Vaulter> openedStore(App& a) {
  auto store = providerStore(a);
  if (store) log::Infof("Vault File: %s", store->FileName());
  return store;
}

std::string hex(const ormo::lake::Bytes& bytes) {
  return "0x" + base::HexEncode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

base::Result<std::unique_ptr<vault::Vaulter>> openvault(std::string_view provider) {
  return repo::OpenVault(provider);
}

base::Result<std::string> inputPassword(int fd) {
  log::Prompt("Enter Password (paste works; nothing pasted or typed is echoed): ");
  auto line = platform::ReadSecretLine(fd);
  if (!line) return base::Fail(base::Wrap("console.readpassword", line.error()));
  base::WipeOnExit wipe(*line);
  std::string password = base::TrimSpace(*line);
  size_t n = base::RuneCount(password);
  log::Prompt(base::Sprintf(" %s (%d characters)\r\n", std::string(n, '*'), n));
  return password;
}

Status vaultList(App& a) {
  auto store = openedStore(a);
  if (!store) return Status::Failed;
  auto all = store->List();
  if (!all) return failed(all.error());
  log::Info("Credentials in the repository:");
  std::vector<std::string> header = {"Name", "Login", "Hashed"};
  if (a.Vault.ListReveal) header.push_back("Masked");
  std::vector<result::TextRow> rows;
  for (const auto& [name, stored] : *all) {  // a map: names in byte order
    auto c = store->Get(name);
    if (!c) return failed(c.error());
    base::WipeOnExit wipe(c->Password);
    result::TextRow row = {c->Name, c->Login, c->Hashed() ? "true" : "false"};
    if (a.Vault.ListReveal) row.push_back(c->Masked());
    rows.push_back(std::move(row));
  }
  if (base::Error err = result::ArrayToConsole(header, rows, result::kDefaultColumnWidth)) return failed(err);
  return Status::Ok;
}

Status vaultSave(App& a, const std::vector<std::string>& args, const PasswordReader& password) {
  std::string name = args.empty() ? "" : base::TrimSpace(args[0]);
  if (name.empty()) return failed("credential name is required");
  const std::string* login = args.size() > 1 ? &args[1] : nullptr;
  auto store = openedStore(a);
  if (!store) return Status::Failed;
  log::Info(base::Sprintf("Saving credential '%s'", name), login ? base::Sprintf(" with login='%s'", *login) : "",
            "...");
  auto typed = password();
  if (!typed) return failed(typed.error());
  base::WipeOnExit wipe(*typed);
  if (typed->empty()) return failed("password can't be empty");
  if (base::Error err = store->Set(name, login ? *login : "", *typed)) return failed(err);
  log::Infof("Saved credential '%s'; len(password)=%d", name, typed->size());
  return Status::Ok;
}

Status vaultTest(App& a, const std::vector<std::string>& args, const PasswordReader& password) {
  auto store = openedStore(a);
  if (!store) return Status::Failed;
  std::string name = args.empty() ? "" : base::TrimSpace(args[0]);
  if (name.empty()) return failed("credential name is required");
  auto c = store->Get(name);
  if (!c) return failed(base::Sprintf("%v: %s", c.error(), name));
  base::WipeOnExit wipeStored(c->Password);
  log::Info(base::Sprintf("Testing the password for '%s'", name),
            c->Login.empty() ? "" : base::Sprintf(" (%s)", c->Login), "...");
  auto typed = password();
  if (!typed) return failed(typed.error());
  base::WipeOnExit wipe(*typed);
  auto match = c->Test(*typed);
  if (!match) log::Error(match.error());
  if (match.value_or(false)) {
    log::Blue("The passwords match.");
    return Status::Ok;
  }
  return failed("The passwords DO NOT match.");
}

Status vaultInit(App& a, const PasswordReader& password) {
  if (base::Error err = a.setupvault()) return failed(err);
  if (a.Vault.Provider != vault::ProviderRepository) return failed("vault init only supports 'repository' vaults");
  auto store = openvault(a.Vault.Provider);
  if (!store) return failed(store.error());
  log::Infof("Vault File: %s", (*store)->FileName());
  log::Info("Enter the master password for the vault");
  log::Info("This will be stored in the user's credential store");
  auto typed = password();
  if (!typed) return failed(typed.error());
  base::WipeOnExit wipe(*typed);
  if (typed->empty()) return failed("password can't be empty");
  if (base::Error err = vault::WriteWinCredential(repo::WindowsCredentialKey, *typed)) return failed(err);
  log::Infof("Saved master password: len(password)=%d", typed->size());
  return Status::Ok;
}

Status getLoginOn(App& a, const ormo::Server& srv, const std::string& login) {
  auto [l, err] = ormo::GetLogin(srv, login);
  if (err) return failed(err);
  if (!l.Exists) return failed(base::Sprintf("Invalid login: '%s'", login));
  if (l.Type != "S") return failed("Please choose a SQL Server login");

  // The SID map of the configuration folder, where the login handler
  // looks for it.
  base::DiskFS config(a.Path);
  auto sids = sidmap::OpenFS(config);
  if (!sids) return failed(sids.error());
  if (base::Error e = (*sids)->Set(login, hex(l.SID))) return failed(e);
  log::Infof("Login '%s' SID written to state/sids.sidmap", login);

  auto store = providerStore(a);
  if (!store) return Status::Failed;
  std::string hash = hex(l.PasswordHash);
  base::WipeOnExit wipe(hash);
  if (base::Error e = store->Set(login, login, hash)) return failed(e);
  log::Infof("Login '%s' hashed password written the password vault", login);
  return Status::Ok;
}

Status App::VaultList() { return vaultList(*this); }
Status App::VaultSave(const std::vector<std::string>& args) {
  return vaultSave(*this, args, [] { return inputPassword(); });
}
Status App::VaultTest(const std::vector<std::string>& args) {
  return vaultTest(*this, args, [] { return inputPassword(); });
}
Status App::VaultInit() {
  return vaultInit(*this, [] { return inputPassword(); });
}

Status App::GetLogin(const std::vector<std::string>& args) {
  if (args.size() != 2) return failed("usage: tessaro vault get server_name login");
  const std::string& server = args[0];
  const std::string& login = args[1];
  log::Infof("[%s] Login: '%s': Getting SID and hashed password...", server, login);
  auto [srv, err] = ormo::NewServer(server);
  if (err) {
    (void)srv.Close();
    // The connection uses integrated authentication: on this system that
    // takes a Kerberos ticket of the user running the command.
    return failed(base::Wrap("integrated authentication needs a Kerberos ticket (kinit USER@REALM gets one, "
                             "klist shows it)",
                             err));
  }
  Status status = getLoginOn(*this, srv, login);
  (void)srv.Close();
  return status;
}

}  // namespace tessaro::app
