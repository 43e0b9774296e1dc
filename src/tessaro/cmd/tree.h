#pragma once
// The command tree over CLI11: commands with their use lines, help texts,
// argument rules and actions, and flags with their types, defaults and
// bindings to settings. CLI11 does the parsing; defaults are written only
// for the flags of the commands that run, and argument counts are checked
// by us after the settings file is read.

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"

namespace tessaro::cmd {

/// How many arguments a command takes. None: the command takes no word
/// beside its flags, and a word is refused before anything is read, rather
/// than ignored.
enum class Args { Any, None, ExactlyOne, AtLeastOne };

struct Command;

/// One flag: its CLI11 option, how help shows it, and how to write its
/// default into and read its value from the run record.
struct Flag {
  CLI::Option* option = nullptr;
  Command* owner = nullptr;
  std::string name;       // "threads"
  char shorthand = 0;     // 'p', or 0
  std::string type;       // "", "string", "int" or "duration" (empty for truth values)
  std::string help;
  std::string defaultText;  // shown in help when not empty
  bool hidden = false;
  std::function<void()> applyDefault;
  std::function<std::string()> text;  // the value in the record, as text

  bool given() const { return option->count() > 0; }
  bool takesValue() const { return !type.empty(); }
};

/// One command of the tree.
struct Command {
  CLI::App* app = nullptr;
  Command* parent = nullptr;
  std::string use;  // "query query_file"; the first word is the name
  std::string shortHelp;
  std::string longHelp;
  Args rule = Args::Any;
  std::vector<std::string> args;
  std::vector<Command*> children;  // in alphabetical order
  std::vector<Flag*> flags;        // own flags
  bool withoutSettings = false;    // help and completion need no settings file
  std::function<app::Status(Command&)> action;  // empty: prints its help

  std::string Name() const { return use.substr(0, use.find(' ')); }
  /// "tessaro vault save".
  std::string Path() const;
};

/// The whole tree for one run; flags write into rec.
class Tree {
 public:
  Tree(app::App& rec, std::string& start, std::ostream& out);
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  Command& Root() { return *root_; }
  CLI::App& Parser() { return *app_; }

  /// args made ready for CLI11: a bare --trace becomes --trace=nofilter (a
  /// value needs "="), and "--name=" for a flag with a value becomes the
  /// flag and an empty argument.
  std::vector<std::string> Normalise(const std::vector<std::string>& args) const;

  /// The deepest command CLI11 selected.
  Command& Selected();

  /// Writes the defaults of every flag of cmd and its parents that was not
  /// given.
  void ApplyDefaults(Command& cmd);

  /// The flag name of cmd or of its parents, or nullptr.
  Flag* FindFlag(Command& cmd, std::string_view name);

  /// Every command, parents before children.
  const std::deque<Command>& Commands() const { return commands_; }

 private:
  friend class Builder;
  std::unique_ptr<CLI::App> app_;
  std::deque<Command> commands_;
  std::deque<Flag> flags_;
  std::set<std::string, std::less<>> valueFlags_;
  Command* root_ = nullptr;
};

/// The help of cmd: its long help (else short help), a blank line and its
/// usage.
std::string Help(const Command& cmd);

/// The usage of cmd: use lines, commands, flags and the pointer to help.
std::string Usage(const Command& cmd);

/// The bash completion script of the tree.
std::string BashCompletion(const Tree& tree);

}  // namespace tessaro::cmd
