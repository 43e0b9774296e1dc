// Running the tree: parse, help, the settings file, argument counts, and
// the action.
#include <algorithm>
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

// The word just before word on the command line, or empty.
std::string_view wordBefore(const std::vector<std::string>& words, const std::string& word) {
  auto at = std::find(words.begin(), words.end(), word);
  return at == words.begin() || at == words.end() ? std::string_view() : std::string_view(*(at - 1));
}

// The truth-value flag of cmd or its parents that the word written names
// ("--vars", "-p"), or nullptr.
const Flag* truthFlag(const Command& cmd, std::string_view written) {
  bool isLong = written.starts_with("--");
  for (const Command* c = &cmd; c; c = c->parent)
    for (const Flag* f : c->flags) {
      bool named = isLong ? written.substr(2) == f->name : written.size() == 2 && written[0] == '-' &&
                                                             f->shorthand != 0 && written[1] == f->shorthand;
      if (named && !f->takesValue()) return f;
    }
  return nullptr;
}

// True when cmd acts on the targets its --target flag selects.
bool selectsTargets(const Command& cmd) {
  return std::any_of(cmd.flags.begin(), cmd.flags.end(), [](const Flag* f) { return f->name == "target"; });
}

// A command refuses a word it does not take: ignored, the word would do
// nothing the user meant (a target's name typed without --target makes
// apply change them all). The refusal names what the word was likely meant
// for: a value for the flag before it, or, for a command that selects
// targets, a target's name.
std::string refusedWord(const Command& cmd, const std::vector<std::string>& words) {
  if (cmd.rule != Args::None || cmd.args.empty()) return {};
  const std::string& word = cmd.args.front();
  std::string message = base::Sprintf("unexpected argument %s for \"%s\"", base::Quote(word), cmd.Path());
  std::string_view before = wordBefore(words, word);
  if (const Flag* f = truthFlag(cmd, before)) return message + base::Sprintf(": --%s takes no value", f->name);
  if (before == "--trace") return message + base::Sprintf(": a value of --trace follows \"=\": --trace=%s", word);
  if (word.find('=') != std::string::npos || !selectsTargets(cmd)) return message;
  return message + base::Sprintf(": a target is selected with --target %s", word);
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
  if (std::string message = refusedWord(cmd, args); !message.empty()) return usageError(cmd, message, err);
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
