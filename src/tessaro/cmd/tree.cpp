// The commands and flags of tessaro.
#include "tessaro/cmd/tree.h"

#include <charconv>
#include <ostream>

#include "base/format.h"
#include "pkg/friendly/parseduration.h"

namespace tessaro::cmd {

// Recurses to the root and joins names with single spaces, so "save" under "vault" under "tessaro"
// gives "tessaro vault save"; the root's path is just its name.
std::string Command::Path() const { return parent ? parent->Path() + " " + Name() : Name(); }

namespace {

// Upper bound handed to CLI11 as the most positional words a command's "args" option takes, so the
// count a command accepts is decided by its Args rule instead.
constexpr int kManyArgs = 1 << 20;

// The long help of update: how its arguments are meant.
constexpr const char* kUpdateLong =
    "Sample use:\n"
    "\n"
    "tessaro update - checks for a new 'stable' release and ask to update\n"
    "tessaro update list - list all releases in the default channel (stable)\n"
    "tessaro update channel_name \n"
    "  - check for a new release in 'channel_name' and ask to update\n"
    "tessaro update channel_name version \n"
    "  - ask to update to 'version' (example: tessaro update beta 1.30)\n"
    "\n"
    "Currently there are two channels: 'stable' and 'beta'";

// CLI11 name string for an option: 'v' with "verbose" gives "-v,--verbose", and no shorthand gives
// "--verbose".
std::string optionNames(const std::string& name, char shorthand) {
  return shorthand ? std::string("-") + shorthand + ",--" + name : "--" + name;
}

// Joins with single spaces and no leading or trailing space; an empty list gives "".
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The whole text must be a base-10 integer that fits in 64 bits: "12" gives 12, while "", "12x"
// and a value out of range all fail. The failure is thrown as a CLI11 validation error naming the
// flag, from inside the option callback.
std::int64_t parseInt(const std::string& flag, const std::string& v) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size())
    throw CLI::ValidationError("--" + flag, base::Sprintf("invalid integer %s", base::Quote(v)));
  return n;
}

}  // namespace

/// Declares commands and flags into a tree.
class Builder {
 public:
  // Builder writes straight into the tree's private members as its friend and holds only a
  // reference, so the tree must outlive it.
  explicit Builder(Tree& t) : t_(t) {}

  Command& command(Command* parent, std::string use, std::string shortHelp, Args rule,
                   std::function<app::Status(Command&)> action) {
    // Commands live in a deque, whose emplace_back leaves earlier elements in place, so the
    // parent, child and root pointers taken to them stay valid as more are added.
    Command& c = t_.commands_.emplace_back();
    c.use = std::move(use);
    c.shortHelp = std::move(shortHelp);
    c.rule = rule;
    c.action = std::move(action);
    c.parent = parent;
    // The command declared with no parent becomes the root and owns the CLI11 app; every other
    // command must be declared after its parent, whose app it adds its subcommand to.
    if (parent == nullptr) {
      t_.app_ = std::make_unique<CLI::App>(c.shortHelp, c.Name());
      c.app = t_.app_.get();
      // Root flags are accepted after any command; one command at a time;
      // a repeated flag keeps its last value.
      c.app->fallthrough();
      c.app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
      t_.root_ = &c;
    } else {
      c.app = parent->app->add_subcommand(c.Name(), c.shortHelp);
      // Each subcommand collects its positional words into c.args, from none up to kManyArgs,
      // leaving the count check to its Args rule.
      c.app->add_option("args", c.args)->expected(0, kManyArgs);
      // Children are appended in declaration order; help and completion sort them themselves.
      parent->children.push_back(&c);
    }
    // At most one subcommand may follow at each level and none is required, so a parent such as
    // "vault" can be named alone.
    c.app->require_subcommand(0, 1);
    return c;
  }

  Flag& flag(Command& c, std::string name, char shorthand, std::string type, std::string help, bool hidden) {
    // Flags sit in a deque too, so the Flag pointers kept in each command's list stay valid.
    Flag& f = t_.flags_.emplace_back();
    f.owner = &c;
    f.name = std::move(name);
    f.shorthand = shorthand;
    f.type = std::move(type);
    f.help = std::move(help);
    f.hidden = hidden;
    // Every flag with a type is recorded in its "--name" form for Normalise; a name used on
    // several commands is stored once.
    if (f.takesValue()) t_.valueFlags_.insert("--" + f.name);
    c.flags.push_back(&f);
    return f;
  }

  // Binds the flag to a bool in the run record, which must outlive the tree since the lambdas keep
  // a reference to it.
  Flag& boolean(Command& c, std::string name, char shorthand, bool& field, std::string help, bool hidden = false) {
    Flag& f = flag(c, std::move(name), shorthand, "", std::move(help), hidden);
    f.option = c.app->add_flag(optionNames(f.name, shorthand), field, f.help);
    // CLI11 writes the field only when the flag is given; the default is written later by
    // ApplyDefaults, and only for the commands on the chosen path.
    f.applyDefault = [&field] { field = false; };
    f.text = [&field] { return std::string(field ? "true" : "false"); };
    return f;
  }

  Flag& text(Command& c, std::string name, char shorthand, std::string& field, std::string def, std::string help,
             bool hidden = false) {
    Flag& f = flag(c, std::move(name), shorthand, "string", std::move(help), hidden);
    // A nonempty default shows quoted in help; an empty one shows nothing.
    f.defaultText = def.empty() ? "" : base::Quote(def);
    f.option = c.app->add_option_function<std::string>(
        optionNames(f.name, shorthand), [&field](const std::string& v) { field = v; }, f.help);
    f.applyDefault = [&field, def] { field = def; };
    f.text = [&field] { return field; };
    return f;
  }

  Flag& integer(Command& c, std::string name, std::int64_t& field, std::int64_t def, std::string help,
                bool hidden = false) {
    Flag& f = flag(c, std::move(name), 0, "int", std::move(help), hidden);
    // A zero default is not shown in help, so "threads" shows none while "width" shows "(default
    // 100)".
    f.defaultText = def == 0 ? "" : std::to_string(def);
    std::string flagName = f.name;
    f.option = c.app->add_option_function<std::string>(
        "--" + f.name, [&field, flagName](const std::string& v) { field = parseInt(flagName, v); }, f.help);
    f.applyDefault = [&field, def] { field = def; };
    f.text = [&field] { return std::to_string(field); };
    return f;
  }

  Flag& duration(Command& c, std::string name, std::chrono::nanoseconds& field, std::chrono::nanoseconds def,
                 std::string defText, std::string help, bool hidden = false) {
    Flag& f = flag(c, std::move(name), 0, "duration", std::move(help), hidden);
    // The help text of the default is passed separately rather than derived from def:
    // sql_max_lifetime's 60 seconds show as "1m0s".
    f.defaultText = std::move(defText);
    std::string flagName = f.name;
    f.option = c.app->add_option_function<std::string>(
        "--" + f.name,
        [&field, flagName](const std::string& v) {
          auto d = friendly::ParseDuration(v);
          // A value ParseDuration rejects becomes a validation error carrying its message.
          if (!d) throw CLI::ValidationError("--" + flagName, d.error().Message());
          field = std::chrono::nanoseconds(*d);
        },
        f.help);
    f.applyDefault = [&field, def] { field = def; };
    // The value is printed as whole nanoseconds: 60 seconds reads "60000000000ns".
    f.text = [&field] { return std::to_string(field.count()) + "ns"; };
    return f;
  }

  // The filter flags of apply, test, list and query.
  void addFilterParms(Command& c, app::App& a) {
    // Each call adds new flags to c bound to the same settings; since only the selected command's
    // chain receives defaults, the copies on other commands do not overwrite each other.
    text(c, "target", 0, a.TargetFilter, "", "filter for this target OR FQDN");
    text(c, "tag", 0, a.TagFilter, "", "filter for targets with this tag");
    text(c, "domain", 0, a.DomainFilter, "", "filter for targets in this domain");
    boolean(c, "metrics", 0, a.Metrics, "print additional metrics", true);
  }

  // The flags test and apply share.
  void passes(Command& c, app::App& a) {
    text(c, "push", 0, a.PushFile, "", "push this file if targeted");
    boolean(c, "dots", 0, a.Dots, "print a dot for each rule tested (for slow connections)");
    integer(c, "threads", a.Threads, 0, "number of parallel threads for testing, at most the cores");
    boolean(c, "parallel", 'p', a.Parallel, "one thread per target when testing, at most the cores");
  }

  // The result-table flags of query and report servers.
  void table(Command& c, app::App& a, const char* sortHelp) {
    text(c, "csv", 0, a.CSVFile, "", "export to CSV file");
    text(c, "sort", 0, a.Query.Sort, "", sortHelp);
    boolean(c, "desc", 0, a.Query.Descending, "order by descending");
    integer(c, "top", a.Query.Top, 0, "number of rows to return");
    text(c, "null", 0, a.Query.Null, "<NULL>", "displayed value for NULL");
  }

 private:
  Tree& t_;
};

Tree::Tree(app::App& a, std::string& start, std::ostream& out) {
  using app::Status;
  Builder b(*this);
  auto none = std::function<Status(Command&)>();

  // The empty function none gives a command no action; root, completion, report and vault are
  // declared that way.
  Command& root = b.command(nullptr, "tessaro", "tessaro", Args::Any, none);
  root.longHelp = "A command-line tool to configure Micrsoft SQL Server";
  b.boolean(root, "verbose", 'v', a.Verbose, "enable verbose output");
  // Normalise rewrites a bare --trace to --trace=nofilter, so this string flag may be given
  // without a value.
  b.text(root, "trace", 0, a.TraceFilter, "", "--trace [filter] - enable very detailed trace output", true);
  b.boolean(root, "debug", 'd', a.Debug, "enable debug output");
  b.boolean(root, "vars", 0, a.PrintVars, "print variables");
  b.text(root, "http_proxy", 0, a.Portal.HTTPProxy, "", "host[:port] of http proxy server (see docs)");
  b.text(root, "path", 0, a.Path, "config", "path to configuration files", true);
  b.integer(root, "sql_max_conns", a.SQLMaxConns, 5, "sql max connections", true);
  b.duration(root, "sql_max_lifetime", a.SQLMaxLifetime, std::chrono::seconds(60), "1m0s", "sql max lifetime", true);

  // apply, list and test all run TestApply; apply first sets a.Apply and list sets a.Command,
  // while test sets neither.
  Command& apply = b.command(&root, "apply", "Apply configuration files against target SQL Servers", Args::None,
                             [&a](Command&) {
                               a.Apply = true;
                               return a.TestApply();
                             });
  b.addFilterParms(apply, a);
  b.boolean(apply, "confirm", 0, a.ConfirmFlag, "disable confirmation prompt when applying");
  b.boolean(apply, "applyall", 0, a.ApplyAll, "ignore the initial testing and apply changes to all");
  b.passes(apply, a);

  Command& completion = b.command(&root, "completion", "Generate the autocompletion script for the specified shell",
                                  Args::Any, none);
  Command& bash = b.command(&completion, "bash", "Generate the autocompletion script for bash", Args::None,
                            [this, &out](Command&) {
                              out << BashCompletion(*this);
                              return Status::Ok;
                            });
  // Marked so the completion script can be printed without reading a settings file.
  bash.withoutSettings = true;

  b.command(&root, "docs", "Launch the documentation site in a browser", Args::Any,
            [&a](Command& c) { return a.Docs(c.args); });

  Command& help = b.command(&root, "help [command]", "Help about any command", Args::Any, [this, &out](Command& c) {
    // The topic is found by walking the arguments from the root through child names: "help vault
    // save" goes root, vault, save and prints the help of save; with no arguments the root's help
    // is printed.
    Command* topic = root_;
    for (const std::string& word : c.args) {
      Command* next = nullptr;
      for (Command* child : topic->children)
        if (child->Name() == word) next = child;
      if (!next) {
        // The first word that names no child ends the walk: the message shows all arguments, the
        // root's usage follows, and the run still returns Ok.
        out << "Unknown help topic [`" << joined(c.args) << "`]\n" << Usage(*root_);
        return Status::Ok;
      }
      topic = next;
    }
    out << Help(*topic);
    return Status::Ok;
  });
  help.withoutSettings = true;

  b.command(&root, "info", "Print information about the configuration files", Args::None,
            [&a](Command&) { return a.Info(); });
  b.command(&root, "init", "Initialize the configuration directory", Args::None, [&a](Command&) { return a.Init(); });

  Command& list = b.command(&root, "list", "List targets (commonly used to test tag filters)", Args::None,
                            [&a](Command&) {
                              a.Command = app::Command::List;
                              return a.TestApply();
                            });
  b.addFilterParms(list, a);
  // list and query both bind a.ColumnWidth with default 100; only the selected command's flag has
  // its default written.
  b.integer(list, "width", a.ColumnWidth, 100, "set a wider maximum column width for tables");

  Command& logs = b.command(&root, "logs", "Dump events from the NDJSON logs in pipe delimited format", Args::None,
                            [&a, &start](Command&) { return a.Logs(start); });
  b.text(logs, "start", 0, start, "", "dump logs starting on this date");

  Command& query = b.command(&root, "query query_file", "Run a SQL query against the targets", Args::ExactlyOne,
                             [&a](Command& c) { return a.CmdQuery(c.args[0]); });
  b.addFilterParms(query, a);
  b.integer(query, "width", a.ColumnWidth, 100, "set a wider maximum column width for tables");
  b.boolean(query, "eachdb", 0, a.Query.EachDB, "run this query in each database");
  b.table(query, a, "sort by column name");

  Command& report = b.command(&root, "report", "Run various reports", Args::Any, none);
  b.command(&report, "usage", "summarize usage of the application", Args::None,
            [&a](Command&) { return a.CmdReportUsage(); });
  Command& servers = b.command(&report, "servers", "list the servers that have been modified", Args::None,
                               [&a](Command&) { return a.CmdReportServers(); });
  b.table(servers, a, "order by column name (alternate name)");

  Command& test = b.command(&root, "test", "Test configuration files against target SQL Servers", Args::None,
                            [&a](Command&) { return a.TestApply(); });
  b.addFilterParms(test, a);
  b.passes(test, a);

  Command& update = b.command(&root, "update [channel_name|list] [version]", "Update the application", Args::Any,
                              [&a](Command& c) { return a.Update(c.args); });
  // update's help shows this long text in place of its short help.
  update.longHelp = kUpdateLong;

  Command& vault = b.command(&root, "vault", "Manage local credential vault", Args::Any, none);
  b.command(&vault, "get SERVER LOGIN", "get the SID and password from a server for a login", Args::AtLeastOne,
            [&a](Command& c) { return a.GetLogin(c.args); });
  b.command(&vault, "init", "initialze the password for the repository credential vault", Args::None,
            [&a](Command&) { return a.VaultInit(); });
  Command& vaultList = b.command(&vault, "list", "list the credentials in the vault", Args::None,
                                 [&a](Command&) { return a.VaultList(); });
  b.boolean(vaultList, "reveal", 0, a.Vault.ListReveal, "partially reveal the passwords", true);
  b.command(&vault, "save TESSARO_CREDENTIAL [LOGIN]", "save a credential to the vault with an optional login",
            Args::AtLeastOne, [&a](Command& c) { return a.VaultSave(c.args); });
  b.command(&vault, "test TESSARO_CREDENTIAL", "test a saved password (prompts for password)", Args::AtLeastOne,
            [&a](Command& c) { return a.VaultTest(c.args); });

  b.command(&root, "version", "Print the build and version", Args::None,
            [&a, &out](Command&) { return a.Version(out); });
}

// Copies the arguments in one pass, rewriting only the cases below.
std::vector<std::string> Tree::Normalise(const std::vector<std::string>& args) const {
  std::vector<std::string> out;
  bool value = false;  // the previous word is a flag that takes the next as its value
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A word after a value flag is copied as is, so in "--sort --trace" the "--trace" stays the
    // sort value rather than being rewritten.
    if (value) {
      value = false;
      out.push_back(a);
      continue;
    }
    // Everything from "--" on, the "--" included, is copied unchanged and scanning stops.
    if (a == "--") {
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (a == "--trace") {
      out.push_back("--trace=nofilter");
      continue;
    }
    size_t eq = a.find('=');
    // Here '=' is the last character and the name before it takes a value, so "--csv=" becomes
    // "--csv" and "". The set's transparent comparator lets the view be looked up without building
    // a string.
    if (a.starts_with("--") && eq == a.size() - 1 && valueFlags_.contains(std::string_view(a).substr(0, eq))) {
      out.push_back(a.substr(0, eq));
      out.push_back("");
      continue;
    }
    // "--csv" alone marks the next word as its value, while "--csv=out.csv" passes through
    // untouched. Only long forms need this, since every shorthand declared in the tree belongs to
    // a boolean flag.
    if (a.starts_with("--") && eq == std::string::npos && valueFlags_.contains(a)) value = true;
    out.push_back(a);
  }
  return out;
}

// Walks down from the root, each time into the first child whose CLI11 app reports being parsed;
// with one subcommand allowed per level this follows a single path, and if none was parsed the
// root is returned.
Command& Tree::Selected() {
  Command* c = root_;
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (Command* child : c->children) {
      if (child->app->parsed()) {
        c = child;
        deeper = true;
        break;
      }
    }
  }
  return *c;
}

// Walks from cmd up to the root, so flags of commands off that path keep whatever their fields
// already hold.
void Tree::ApplyDefaults(Command& cmd) {
  for (Command* c = &cmd; c; c = c->parent)
    for (Flag* f : c->flags)
      if (!f->given()) f->applyDefault();
}

// Searches cmd's own flags first, then each ancestor's, so the nearest match wins; an unknown name
// gives nullptr.
Flag* Tree::FindFlag(Command& cmd, std::string_view name) {
  for (Command* c = &cmd; c; c = c->parent)
    for (Flag* f : c->flags)
      if (f->name == name) return f;
  return nullptr;
}

}  // namespace tessaro::cmd
