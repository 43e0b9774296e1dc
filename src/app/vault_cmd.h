#pragma once
// The vault commands' steps, with the password prompt and the server
// handle passed in so that tests can supply both.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "ormo/server.h"
#include "pkg/vault/vaulter.h"

namespace tessaro::app {

/// Asks for a password; the commands take one so tests need no terminal.
using PasswordReader = std::function<base::Result<std::string>()>;

/// The password prompt on the terminal fd: the prompt, a line read without
/// echo, trimmed, then one star per character and the count. Fails wrapped
/// "console.readpassword" (standard input that is no terminal, end of
/// input).
base::Result<std::string> inputPassword(int fd = 0);

/// The store of a provider, named exactly: "local" or "repository".
base::Result<std::unique_ptr<vault::Vaulter>> openvault(std::string_view provider);

Status vaultList(App& a);
Status vaultSave(App& a, const std::vector<std::string>& args, const PasswordReader& password);
Status vaultTest(App& a, const std::vector<std::string>& args, const PasswordReader& password);
Status vaultInit(App& a, const PasswordReader& password);

/// The steps of vault get once the server is open: read the SQL login,
/// record its SID in the SID map of the configuration folder, and store its
/// password hash in the vault under the login's name.
Status getLoginOn(App& a, const ormo::Server& srv, const std::string& login);

}  // namespace tessaro::app
