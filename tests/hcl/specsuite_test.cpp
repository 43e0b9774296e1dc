// Runs the public conformance suite: each case is FILE.hcl with its decoder
// spec FILE.hcldec and its expectations FILE.t, all read with our parser.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <set>

#include "base/file.h"
#include "base/format.h"
#include "hcl/parser.h"
#include "suite_spec.h"

namespace hcl = tessaro::hcl;
namespace base = tessaro::base;
using hcl::Kind;
using hcl::Value;

namespace {

// The cases of the suite; a case missing on disk fails, and so does a case
// on disk that is not listed here.
const std::vector<std::string> kCases = {
    "empty",
    "comments/hash_comment",
    "comments/multiline_comment",
    "comments/slash_comment",
    "structure/attributes/expected",
    "structure/attributes/singleline_bad",
    "structure/attributes/unexpected",
    "structure/blocks/single_empty_oneline",
    "structure/blocks/single_expected",
    "structure/blocks/single_oneline",
    "structure/blocks/single_oneline_invalid",
    "structure/blocks/single_unclosed",
    "expressions/heredoc",
    "expressions/operators",
    "expressions/primitive_literals",
};

// The suite is not part of the repository: the build names where it lies
// (the cache variable TESSARO_HCL_SPECSUITE_DIR), and without it on disk
// every case skips with one line saying so.
std::string suiteDir() { return TESSARO_HCL_SPECSUITE_DIR; }

// The one line a skipped case gives, or nothing when the suite is there.
std::optional<std::string> suiteMissing() {
  // The directory is checked on every call, so each case and the listing test decide to skip on
  // their own.
  if (std::filesystem::is_directory(suiteDir())) return std::nullopt;
  return "conformance suite not found at " + suiteDir() +
         "; configure with -DTESSARO_HCL_SPECSUITE_DIR=<the suite's tests folder> to run it";
}

// A file that cannot be read records a non-fatal failure and is parsed as empty text, so the case
// goes on and reports its other mismatches too.
hcl::File parseFile(const std::string& path, hcl::Diagnostics& diags) {
  auto src = base::ReadFile(path);
  EXPECT_TRUE(src.has_value()) << path << ": " << (src ? "" : src.error().Message());
  return hcl::ParseFile(src ? *src : std::string(), path, diags);
}

// Structural match: tuples and lists, objects and maps compare alike (the
// expectations are written as constructors); numbers match within the
// precision of a double, since the suite's arithmetic is exact.
bool matches(const Value& got, const Value& want, std::string& why, const std::string& path = "result") {
  // Each failure writes the path of the first differing element into why, e.g. "result.b[2]", and
  // ends the walk.
  auto fail = [&](std::string msg) {
    why = path + ": " + msg;
    return false;
  };
  // Sequences are compared element by element only after their lengths agree; the first mismatch
  // ends the comparison.
  if (got.IsSequence() && want.IsSequence()) {
    if (got.Length() != want.Length()) return fail(base::Sprintf("length %d, want %d", got.Length(), want.Length()));
    for (size_t i = 0; i < got.Length(); ++i) {
      if (!matches(got.Elements()[i], want.Elements()[i], why, base::Sprintf("%s[%d]", path, i))) return false;
    }
    return true;
  }
  if (got.IsMapping() && want.IsMapping()) {
    // Keys are compared as whole ordered lists, so the elements at each index belong to the same
    // key on both sides.
    if (got.Keys() != want.Keys()) return fail("keys differ");
    for (size_t i = 0; i < got.Length(); ++i) {
      if (!matches(got.Elements()[i], want.Elements()[i], why, path + "." + got.Keys()[i])) return false;
    }
    return true;
  }
  if (got.kind() == Kind::Number && want.kind() == Kind::Number) {
    double a = got.AsNumber().AsDouble(), b = want.AsNumber().AsDouble();
    // Exact equality is tried first; otherwise the gap may be 1e-12 of the wanted value but never
    // less than 1e-12 itself: for a want of 1000 a gap of 1e-9 passes, for a want of 0.5 only
    // 1e-12 does.
    if (got.AsNumber() == want.AsNumber() || std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b))) return true;
    return fail(base::Sprintf("%s, want %s", got.AsNumber().String(), want.AsNumber().String()));
  }
  // All other kinds, and a sequence against a mapping, fall to Equals; the message shows the text
  // only for strings.
  if (!got.Equals(want)) {
    return fail(base::Sprintf("%s %q, want %s %q", got.TypeName(), got.kind() == Kind::String ? got.AsString() : "",
                              want.TypeName(), want.kind() == Kind::String ? want.AsString() : ""));
  }
  return true;
}

// Type match where any in either type matches every type.
bool typeMatches(const hcl::Type& got, const hcl::Type& want) {
  // Any on either side ends the check at that level, so list(any) matches a list of any element
  // type.
  if (got.kind == hcl::Type::Kind::Any || want.kind == hcl::Type::Kind::Any) return true;
  // Object types need the same keys in the same order, and tuples the same length, before their
  // element types are compared pair by pair.
  if (got.kind != want.kind || got.keys != want.keys || got.elems.size() != want.elems.size()) return false;
  for (size_t i = 0; i < got.elems.size(); ++i) {
    if (!typeMatches(got.elems[i], want.elems[i])) return false;
  }
  return true;
}

// Reads a number from an expected position block, evaluated without variables and with its
// diagnostics dropped; a missing or non-number attribute gives -1.
int intAttr(const hcl::Body& b, std::string_view name) {
  const hcl::Attribute* a = b.Find(name);
  if (!a) return -1;
  hcl::Diagnostics d;
  Value v = hcl::Evaluate(*a->expr, hcl::EvalContext{}, d);
  return v.kind() == Kind::Number ? static_cast<int>(v.AsNumber().AsInt()) : -1;
}

// Only the first child block of the type is returned.
const hcl::Block* childBlock(const hcl::Body& b, std::string_view type) {
  for (const auto& c : b.blocks) {
    if (c.type == type) return &c;
  }
  return nullptr;
}

// Each parameter is a case path under the suite folder, without extension.
class Specsuite : public testing::TestWithParam<std::string> {};

// Together with the count check at the end, every listed case must exist on disk and every case on
// disk must be listed.
TEST(SpecsuiteFiles, EveryCaseOnDiskIsListed) {
  namespace fs = std::filesystem;
  if (auto missing = suiteMissing()) GTEST_SKIP() << *missing;
  std::string dir = suiteDir();
  std::set<std::string> listed(kCases.begin(), kCases.end());
  size_t found = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().extension() != ".t") continue;
    ++found;
    // The relative path with its ".t" dropped has the form of a kCases entry, e.g.
    // "expressions/heredoc".
    std::string rel = fs::relative(e.path(), dir).replace_extension().string();
    EXPECT_TRUE(listed.contains(rel)) << "suite case not run: " << rel;
  }
  EXPECT_EQ(found, kCases.size());
}

TEST_P(Specsuite, Case) {
  if (auto missing = suiteMissing()) GTEST_SKIP() << *missing;
  std::string base_path = suiteDir() + "/" + GetParam();
  ASSERT_TRUE(std::filesystem::exists(base_path + ".t")) << "missing suite case " << base_path;

  // The expectation and spec files share one Diagnostics kept apart from the case's own, so a
  // problem reading them fails the runner and is never counted as an expected diagnostic.
  hcl::Diagnostics meta;
  hcl::File expect = parseFile(base_path + ".t", meta);
  hcl::File spec_file = parseFile(base_path + ".hcldec", meta);
  ASSERT_FALSE(meta.HasErrors()) << meta.AsError().Message();
  auto spec = suite::ReadSpec(spec_file.body);
  ASSERT_TRUE(spec.has_value()) << spec.error().Message();

  hcl::Diagnostics diags;
  hcl::File file = parseFile(base_path + ".hcl", diags);
  Value result;
  // Decoding runs only on a clean parse, so a case that expects parse errors sees only those, and
  // result stays null.
  if (!diags.HasErrors()) {
    // The spec's variables form the context in which the case's attribute expressions are
    // evaluated.
    auto v = suite::DecodeBySpec(spec->root, file.body, hcl::EvalContext::With(spec->variables), diags);
    // A failed Result means the spec uses something outside the supported subset, a runner problem
    // rather than a case diagnostic.
    ASSERT_TRUE(v.has_value()) << v.error().Message();
    result = *v;
  }

  // With expected diagnostics, the count, order, severity and both ends of each subject must
  // match, and the result checks are skipped.
  if (const hcl::Block* want = childBlock(expect.body, "diagnostics")) {
    ASSERT_EQ(diags.size(), want->body.blocks.size()) << "diagnostics: " << diags.AsError().Message();
    for (size_t i = 0; i < diags.size(); ++i) {
      const hcl::Block& w = want->body.blocks[i];
      const hcl::Diagnostic& d = diags[i];
      SCOPED_TRACE(d.Error());
      EXPECT_EQ(w.type, d.severity == hcl::Severity::Error ? "error" : "warning");
      ASSERT_TRUE(d.subject.has_value());
      const hcl::Block* from = childBlock(w.body, "from");
      const hcl::Block* to = childBlock(w.body, "to");
      ASSERT_TRUE(from && to);
      EXPECT_EQ(d.subject->start.line, intAttr(from->body, "line"));
      EXPECT_EQ(d.subject->start.column, intAttr(from->body, "column"));
      EXPECT_EQ(static_cast<int>(d.subject->start.byte), intAttr(from->body, "byte"));
      EXPECT_EQ(d.subject->end.line, intAttr(to->body, "line"));
      EXPECT_EQ(d.subject->end.column, intAttr(to->body, "column"));
      EXPECT_EQ(static_cast<int>(d.subject->end.byte), intAttr(to->body, "byte"));
    }
    return;
  }
  // Without a diagnostics block any error fails the case; warnings are allowed.
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();

  // The expected result is a constant expression, evaluated without variables.
  if (const hcl::Attribute* want = expect.body.Find("result")) {
    hcl::Diagnostics d;
    Value w = hcl::Evaluate(*want->expr, hcl::EvalContext{}, d);
    ASSERT_FALSE(d.HasErrors()) << d.AsError().Message();
    std::string why;
    EXPECT_TRUE(matches(result, w, why)) << why;
  }
  if (const hcl::Attribute* want = expect.body.Find("result_type")) {
    auto t = suite::TypeFromExpr(*want->expr);
    ASSERT_TRUE(t.has_value()) << t.error().Message();
    hcl::Type got = hcl::TypeOf(result);
    EXPECT_TRUE(typeMatches(got, *t)) << got.Name() << ", want " << t->Name();
  }
  // Only an empty traversals block is understood; it requires that no top-level attribute of the
  // case refers to a variable.
  if (const hcl::Block* want = childBlock(expect.body, "traversals")) {
    ASSERT_TRUE(want->body.blocks.empty()) << "expected traversals are not supported by this runner";
    size_t refs = 0;
    for (const auto& a : file.body.attributes) refs += hcl::Variables(*a.expr).size();
    EXPECT_EQ(refs, 0u);
  }
}

// Parameter names may not hold '/', so "comments/hash_comment" becomes "comments_hash_comment".
std::string caseName(const testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  for (char& c : n) {
    if (c == '/') c = '_';
  }
  return n;
}

INSTANTIATE_TEST_SUITE_P(Suite, Specsuite, testing::ValuesIn(kCases), caseName);

}  // namespace
