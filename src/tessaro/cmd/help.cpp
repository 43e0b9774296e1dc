// Help, usage and the bash completion script, written from the tree.
#include <algorithm>

#include "base/format.h"
#include "tessaro/cmd/tree.h"

namespace tessaro::cmd {
namespace {

// Copies the child pointers and orders them by name, so listings and completion words come out
// alphabetical whatever order the children were declared in.
std::vector<const Command*> sortedChildren(const Command& cmd) {
  std::vector<const Command*> out(cmd.children.begin(), cmd.children.end());
  std::sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

struct FlagLine {
  std::string left;
  std::string help;
};

// Builds the row so long names line up with or without a shorthand: 'p' with parallel gives "  -p,
// --parallel", while no shorthand gives six spaces then "--threads int"; a nonempty defaultText is
// appended, e.g. "(default 100)".
FlagLine flagLine(const Flag& f) {
  std::string left = f.shorthand ? base::Sprintf("  -%c, --%s", f.shorthand, f.name) : "      --" + f.name;
  if (f.takesValue()) left += " " + f.type;
  std::string help = f.help;
  if (!f.defaultText.empty()) help += " (default " + f.defaultText + ")";
  return {left, help};
}

// The visible flags, sorted by name, as aligned lines.
std::string flagBlock(std::vector<FlagLine> lines) {
  // Sorting uses the text from "--" on, so a leading shorthand does not decide the order: "  -p,
  // --parallel" sorts as "--parallel".
  std::sort(lines.begin(), lines.end(), [](const FlagLine& a, const FlagLine& b) {
    auto key = [](const std::string& s) { return s.substr(s.find("--")); };
    return key(a.left) < key(b.left);
  });
  size_t width = 0;
  for (const FlagLine& l : lines) width = std::max(width, l.left.size());
  std::string out;
  // Each left column is padded to the longest one plus three spaces: with lefts of 10 and 14
  // characters, the first gets 7 spaces and the second 3.
  for (const FlagLine& l : lines) out += l.left + std::string(width - l.left.size() + 3, ' ') + l.help + "\n";
  return out;
}

std::vector<FlagLine> visible(const std::vector<Flag*>& flags) {
  std::vector<FlagLine> lines;
  for (const Flag* f : flags)
    if (!f->hidden) lines.push_back(flagLine(*f));
  return lines;
}

// Keeps the words after the name and puts the full path in front, so "query query_file" becomes
// "tessaro query query_file"; a use with no space gives the bare path.
std::string usePath(const Command& cmd) {
  std::string rest = cmd.use.find(' ') == std::string::npos ? "" : cmd.use.substr(cmd.use.find(' '));
  return cmd.Path() + rest;
}

}  // namespace

std::string Help(const Command& cmd) {
  const std::string& text = cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp;
  return text + "\n\n" + Usage(cmd);
}

std::string Usage(const Command& cmd) {
  std::string out = "Usage:\n";
  if (cmd.action) out += "  " + usePath(cmd) + " [flags]\n";
  if (!cmd.children.empty()) out += "  " + cmd.Path() + " [command]\n";

  if (!cmd.children.empty()) {
    out += "\nAvailable Commands:\n";
    size_t width = 0;
    for (const Command* c : cmd.children) width = std::max(width, c->Name().size());
    for (const Command* c : sortedChildren(cmd))
      out += "  " + c->Name() + std::string(width - c->Name().size() + 3, ' ') + c->shortHelp + "\n";
  }

  std::vector<FlagLine> own = visible(cmd.flags);
  own.push_back({"  -h, --help", "help for " + cmd.Name()});
  out += "\nFlags:\n" + flagBlock(own);
  std::vector<Flag*> inherited;
  // Flags of every ancestor up to the root form the Global Flags block, which is left out when
  // none of them is visible.
  for (const Command* p = cmd.parent; p; p = p->parent) inherited.insert(inherited.end(), p->flags.begin(), p->flags.end());
  if (std::vector<FlagLine> lines = visible(inherited); !lines.empty()) out += "\nGlobal Flags:\n" + flagBlock(lines);

  if (!cmd.children.empty())
    out += "\nUse \"" + cmd.Path() + " [command] --help\" for more information about a command.\n";
  return out;
}

std::string BashCompletion(const Tree& tree) {
  // One case per command path: the words that may follow it. Hidden flags
  // are left out as they are from help.
  std::string known, cases;
  for (const Command& c : tree.Commands()) {
    // Dropping the leading "tessaro" makes each path empty or start with a space: the root gives
    // "", "tessaro vault save" gives " vault save". The script builds "$path ${COMP_WORDS[i]}"
    // from an empty path, so after "vault" it holds " vault".
    std::string path = c.Path().substr(std::string_view("tessaro").size());
    // Only non-root paths join the alternation; a word that extends no known path leaves path
    // unchanged, so flags and arguments between commands are skipped.
    if (c.parent) known += (known.empty() ? "" : "|") + std::string("\"") + path + "\"";
    std::string words;
    for (const Command* child : sortedChildren(c)) words += child->Name() + " ";
    // The words for a path are its child names, then the visible long flags of the command and
    // each ancestor, then --help; shorthands are not offered.
    for (const Command* p = &c; p; p = p->parent)
      for (const Flag* f : p->flags)
        if (!f->hidden) words += "--" + f->name + " ";
    words += "--help";
    cases += "    \"" + path + "\") words=\"" + words + "\" ;;\n";
  }
  return "# bash completion for tessaro; load with: source <(tessaro completion bash)\n"
         "_tessaro() {\n"
         "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" path=\"\" words=\"\" i\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case \"$path ${COMP_WORDS[i]}\" in\n"
         "      " + known + ") path=\"$path ${COMP_WORDS[i]}\" ;;\n"
         "    esac\n"
         "  done\n"
         "  case \"$path\" in\n" + cases +
         "  esac\n"
         "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "}\n"
         "complete -o default -F _tessaro tessaro\n";
}

}  // namespace tessaro::cmd
