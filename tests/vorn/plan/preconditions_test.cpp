// The preconditions each statement form declares: every form of the
// server's statement reference is declared with at least one, and each
// precondition without a rule of its own names what its type's
// description resolves it by (a reference, the vault credential or an
// attribute its reading checks).
#include "vorn/plan/preconditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vorn/types/registry.h"

namespace tessaro::vorn {
namespace {

// The statement forms a reference file heads: its headings of level
// (the number of '#'), but those of its shared rules and its catalog
// reads; of each, the text of its first code span, else the heading.
std::vector<std::string> FormsOf(const std::filesystem::path& file, int level) {
  std::ifstream in(file);
  std::vector<std::string> out;
  const std::string mark = std::string(level, '#') + " ";
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(mark)) continue;
    std::string heading = line.substr(mark.size());
    if (heading.starts_with("Rules") || heading.starts_with("Catalog reads") ||
        heading.find(": rules") != std::string::npos)
      continue;
    if (auto open = heading.find('`'); open != std::string::npos)
      heading = heading.substr(open + 1, heading.find('`', open + 1) - open - 1);
    out.push_back(heading);
  }
  return out;
}

// Whether a declared form is the reference's form: the same, or the start
// of it up to a space, a further parameter or an optional part.
bool Declares(std::string_view declared, std::string_view form) {
  if (!form.starts_with(declared)) return false;
  return form.size() == declared.size() || std::string_view(" ,[").find(form[declared.size()]) != std::string_view::npos;
}

std::vector<std::string> ReferenceForms() {
  const std::filesystem::path dir = TESSARO_STATEMENTS_DIR;
  std::vector<std::string> forms = FormsOf(dir / "server.md", 3);
  for (std::string& f : FormsOf(dir / "database-agent.md", 2)) forms.push_back(std::move(f));
  return forms;
}

TEST(Preconditions, EveryStatementFormOfTheReferenceIsDeclaredWithItsPreconditions) {
  if (!std::filesystem::exists(std::filesystem::path(TESSARO_STATEMENTS_DIR) / "server.md"))
    GTEST_SKIP() << "the statement reference is not at " << TESSARO_STATEMENTS_DIR;
  std::vector<std::string> forms = ReferenceForms();
  ASSERT_GE(forms.size(), 40u);
  for (const std::string& form : forms) {
    auto st = std::find_if(Statements().begin(), Statements().end(),
                           [&](const Statement& s) { return Declares(s.form, form); });
    ASSERT_NE(st, Statements().end()) << "no statement declared for " << form;
    EXPECT_FALSE(st->preconditions.empty()) << form << " declares no precondition";
  }
  // Each declared form is one of the reference's, but the user's scripts,
  // which the reference does not list.
  for (const Statement& st : Statements()) {
    if (st.types == std::vector<std::string_view>{"sql_script"}) continue;
    EXPECT_TRUE(std::any_of(forms.begin(), forms.end(), [&](const std::string& f) { return Declares(st.form, f); }))
        << st.form << " is not a form of the reference";
  }
}

// What a type's description resolves a precondition without a rule by.
bool Resolves(const TypeDescription& type, std::string_view attribute) {
  for (const ObjectReference& ref : type.references)
    if (ref.attribute == attribute) return true;
  if (type.credential && type.credential->attribute == attribute) return true;
  for (const AttributeSpec& a : type.rows().attributes)
    if (a.name == attribute) return true;
  return false;
}

// Each precondition without a rule is resolved by a type that sends its
// statement (a step's database by the step resource, a job block's by the
// block).
TEST(Preconditions, EachIsRunOrResolvedByItsType) {
  for (const Statement& st : Statements()) {
    EXPECT_FALSE(st.types.empty()) << st.form;
    std::vector<const TypeDescription*> types;
    for (std::string_view name : st.types) {
      types.push_back(FindResourceType(name));
      ASSERT_NE(types.back(), nullptr) << st.form << ": " << name;
    }
    for (const Precondition& p : st.preconditions) {
      EXPECT_GT(p.error, 0) << st.form;
      if (p.rule != nullptr) continue;
      EXPECT_TRUE(std::any_of(types.begin(), types.end(), [&](const TypeDescription* t) { return Resolves(*t, p.attribute); }))
          << st.form << ": no type resolves " << p.attribute;
    }
  }
  // Every type that sends statements sends one of the forms.
  for (const TypeDescription& type : ResourceTypes()) {
    bool declared = std::any_of(Statements().begin(), Statements().end(), [&](const Statement& st) {
      return std::find(st.types.begin(), st.types.end(), type.type) != st.types.end();
    });
    EXPECT_TRUE(declared) << type.type << " sends no declared statement";
  }
}

}  // namespace
}  // namespace tessaro::vorn
