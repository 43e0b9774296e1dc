// Running the tree: parse, help, the settings file, argument counts, and
// the action.
#include <ctime>
#include <iostream>

#include "app/interrupt.h"
#include "base/format.h"
#include "base/visible.h"
#include "pkg/settings/read.h"
#include "pkg/settings/settings.h"
#include "tessaro/cmd/cmd.h"
#include "tessaro/cmd/tree.h"

namespace tessaro::cmd {

app::App appConfig;
std::string start;

namespace {

// The local date and time as "YYYY/MM/DD HH:MM:SS".
std::string stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
  return buf;
}

std::optional<std::string> givenText(Flag* f) {
  if (f && f->given()) return f->text();
  return std::nullopt;
}

std::optional<std::string> defaultText(Flag* f) {
  if (!f) return std::nullopt;
  return f->text();
}

// Reads the settings file into the process's store, with the defaults and
// the flags bound to keys.
base::Error initConfig(Tree& tree, Command& cmd) {
  settings::Store& store = settings::Global();
  store.SetDefault("parallel", "false");
  store.SetDefault("threads", "0");
  store.SetDefault("tessaro_vault_provider", "local");
  for (const char* key : {"http_proxy", "threads", "parallel"}) {
    Flag* f = tree.FindFlag(cmd, key);
    store.BindFlag(key, givenText(f), defaultText(f));
  }
  std::string file = settings::Find(settings::SearchDirs());
  if (file.empty()) return {};
  auto values = settings::ReadFile(file);
  if (!values) return values.error();
  store.Load(std::move(*values), file);
  return {};
}

std::string argumentError(const Command& cmd) {
  size_t n = cmd.args.size();
  if (cmd.rule == Args::ExactlyOne && n != 1) return base::Sprintf("accepts %d arg(s), received %d", 1, n);
  if (cmd.rule == Args::AtLeastOne && n < 1) return base::Sprintf("requires at least %d arg(s), only received %d", 1, n);
  return {};
}

// The message is said once, on standard error with the usage text; it goes
// past the logger, so the words of the command line and the settings
// file's error it holds are shown escaped here.
int usageError(const Command& cmd, const std::string& message, std::ostream& err) {
  err << "Error: " << base::Visible(message) << "\n" << Usage(cmd);
  err.flush();
  return 1;
}

}  // namespace

int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  appConfig = app::App{};
  start.clear();
  settings::Global().Reset();
  Tree tree(appConfig, start, out);

  std::vector<std::string> words = tree.Normalise(args);
  std::vector<std::string> reversed(words.rbegin(), words.rend());  // CLI11 takes them last first
  try {
    tree.Parser().parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << Help(tree.Selected());
    return 0;
  } catch (const CLI::ParseError& e) {
    Command& at = tree.Selected();
    std::vector<std::string> extra = tree.Parser().remaining();
    // A first word that names no command is the usual slip; say so plainly.
    if (&at == &tree.Root() && dynamic_cast<const CLI::ExtrasError*>(&e) && !extra.empty() && !extra[0].starts_with("-"))
      return usageError(at, base::Sprintf("unknown command %s for \"tessaro\"", base::Quote(extra[0])), err);
    return usageError(at, e.what(), err);
  }

  Command& cmd = tree.Selected();
  tree.ApplyDefaults(cmd);
  if (!cmd.action) {
    out << Help(cmd);
    return 0;
  }
  if (!cmd.withoutSettings) {
    if (base::Error e = initConfig(tree, cmd)) {
      err << stamp() << " " << base::Visible(e.Message()) << "\n";
      err.flush();
      return 1;
    }
  }
  if (std::string message = argumentError(cmd); !message.empty()) return usageError(cmd, message, err);
  app::Status status = cmd.action(cmd);
  out.flush();
  if (status == app::Status::Interrupted) return 128 + app::Interrupted();
  return status == app::Status::Ok ? 0 : 1;
}

int Execute(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return Execute(args, std::cout, std::cerr);
}

}  // namespace tessaro::cmd
