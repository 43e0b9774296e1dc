/*
 * Keeps the recognisers each area registers and picks the one that answers a statement or
 * procedure name. Statement and Procedure build patterns and append them in registration order,
 * while Mask and Section attach to what is already registered. The Find methods scan a list for
 * the most specific match whose guard accepts the raw text. Handlers then read parameters or
 * captures through Call::Arg.
 */
#include "sim/registry.h"

#include <cctype>

#include "base/format.h"
#include "base/utf8.h"

namespace tessaro::sim {
namespace {

// Strips one leading '@', so "@p1" and "p1" compare equal.
std::string_view bare(std::string_view name) {
  if (!name.empty() && name[0] == '@') name.remove_prefix(1);
  return name;
}

}  // namespace

bool OnlyReads(std::string_view pattern) {
  std::string normal = base::Upper(Normalize(pattern));
  std::vector<std::string> words;
  std::string word;
  // The appended blank flushes the last word; placeholders like {any} become plain words here.
  for (char ch : normal + " ") {
    if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') {
      word.push_back(ch);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (words.empty() || (words[0] != "SELECT" && words[0] != "WITH")) return false;
  // The words drop punctuation, so this checks that WITH opens the text itself: "SELECT 1; WITH x"
  // is rejected.
  if (words[0] == "WITH" && !(normal.starts_with("WITH") || normal.starts_with(";WITH"))) return false;
  static const char* const kChanging[] = {"INSERT", "UPDATE", "DELETE", "MERGE",  "EXEC",     "EXECUTE", "INTO",
                                          "ALTER",  "CREATE", "DROP",   "GRANT",  "REVOKE",   "DENY",    "TRUNCATE",
                                          "BEGIN",  "COMMIT", "ROLLBACK", "SAVE", "SET",      "USE",     "DECLARE"};
  // A changing keyword anywhere fails the test, e.g. "SELECT a INTO #t FROM b" is not a read.
  for (const auto& w : words)
    for (const char* c : kChanging)
      if (w == c) return false;
  return true;
}

const Value* Call::Parameter(std::string_view name) const {
  // The first parameter whose name matches, ignoring '@' and case, wins.
  for (const auto& p : params)
    if (base::EqualFold(bare(p.name), bare(name))) return &p.value;
  return nullptr;
}

Value Call::Arg(std::string_view name) const {
  if (const Value* v = Parameter(name)) return *v;
  // Unlike Parameter, the label lookup is exact in case.
  auto it = match.named.find(std::string(bare(name)));
  if (it != match.named.end()) return Value::Text(it->second);
  return Value::Null();
}

Registry& Registry::Global() {
  // A function-local static, so it is built on first use by any Registrar, whatever the file
  // order.
  static Registry r;
  return r;
}

void Registry::Statement(std::string name, std::string_view pattern, Handler handler, Guard guard) {
  statements_.push_back({std::move(name), Pattern(pattern, true), std::move(handler), std::move(guard), {}, OnlyReads(pattern)});
}

void Registry::Mask(std::string_view name, Masker mask) {
  // Only recognisers already registered under that name are masked.
  for (auto& r : statements_)
    if (r.name == name) r.mask = mask;
}

void Registry::Procedure(std::string name, std::string_view pattern, Handler handler) {
  procedures_.push_back({std::move(name), Pattern(pattern), std::move(handler), {}, {}});
}

void Registry::Section(std::string name, SectionCheck check) { sections_.emplace_back(std::move(name), std::move(check)); }

std::optional<Registry::Found> Registry::find(const std::vector<Recogniser>& list, std::string_view text) {
  std::string normal = Normalize(text);
  std::string raw(text);
  std::optional<Found> best;
  for (const auto& r : list) {
    // Skipped before matching, since a less specific pattern can never replace the current best.
    if (best && r.pattern.Specificity() < best->recogniser->pattern.Specificity()) continue;
    auto c = r.pattern.MatchNormal(normal);
    if (!c || (r.guard && !r.guard(raw))) continue;
    // Equal specificity: the name decides, so the choice does not depend
    // on the order in which files registered.
    if (best && r.pattern.Specificity() == best->recogniser->pattern.Specificity() &&
        r.name > best->recogniser->name)
      continue;
    best = Found{&r, std::move(*c)};
  }
  return best;
}

std::optional<Registry::Found> Registry::FindStatement(std::string_view text) const {
  return find(statements_, text);
}

std::optional<Registry::Found> Registry::FindProcedure(std::string_view name) const {
  return find(procedures_, name);
}

base::Error Registry::Prepare(State& state) const {
  for (const auto& [name, check] : sections_)
    if (auto err = check(state)) return base::Wrap(name, err);
  return {};
}

}  // namespace tessaro::sim
