// hcldump [--vars FILE.json] FILE: prints the body of an HCL file, every
// attribute evaluated, as one JSON object; or its diagnostics. Exits 0 on
// success, 1 on error diagnostics and 2 on a usage or file error.

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/json.h"
#include "hcl/eval.h"
#include "hcl/parser.h"
#include "hcl/value_json.h"

namespace hcl = tessaro::hcl;
namespace base = tessaro::base;
using Json = nlohmann::ordered_json;

namespace {

// Written in the shape that hcldump_test reads back as subject start and end.
Json posJSON(const hcl::Pos& p) {
  Json j;
  j["line"] = p.line;
  j["column"] = p.column;
  j["byte"] = p.byte;
  return j;
}

// Recurses into blocks. Evaluation errors pile up in diags while the JSON is still built; main
// checks for them afterwards.
Json bodyJSON(const hcl::Body& body, const hcl::EvalContext& ctx, hcl::Diagnostics& diags) {
  Json attrs = Json::object();
  // Attribute names of a body are unique: append without a search.
  for (const auto& a : body.attributes) hcl::AppendMember(attrs, a.name, hcl::ToJSON(hcl::Evaluate(*a.expr, ctx, diags)));
  Json blocks = Json::array();
  for (const auto& b : body.blocks) {
    Json jb;
    jb["type"] = b.type;
    jb["labels"] = b.labels;
    jb["body"] = bodyJSON(b.body, ctx, diags);
    blocks.push_back(std::move(jb));
  }
  Json out;
  out["attributes"] = std::move(attrs);
  out["blocks"] = std::move(blocks);
  return out;
}

// The diagnostics go to standard output so the tests can parse them. The result, 1, becomes the
// exit status.
int printDiagnostics(const hcl::Diagnostics& diags) {
  Json list = Json::array();
  for (const auto& d : diags) {
    Json jd;
    jd["severity"] = d.severity == hcl::Severity::Error ? "error" : "warning";
    jd["summary"] = d.summary;
    jd["detail"] = d.detail;
    if (d.subject) {
      jd["subject"] = Json{{"start", posJSON(d.subject->start)}, {"end", posJSON(d.subject->end)}};
    }
    list.push_back(std::move(jd));
  }
  std::printf("%s\n", base::JSONDump(Json{{"diagnostics", list}}, "  ").c_str());
  return 1;
}

// Usage, file and JSON problems go to standard error with exit status 2.
int fail(const std::string& msg) {
  std::fprintf(stderr, "hcldump: %s\n", msg.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path, vars_path;
  // --vars takes the next argument. The first argument not starting with "--" is the file.
  // Anything else, such as a second file, an unknown option or a trailing --vars, clears path and
  // leads to the usage error.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--vars" && i + 1 < argc) {
      vars_path = argv[++i];
    } else if (path.empty() && !arg.starts_with("--")) {
      path = arg;
    } else {
      path.clear();
      break;
    }
  }
  if (path.empty()) return fail("usage: hcldump [--vars FILE.json] FILE");
  hcl::EvalContext ctx = hcl::EvalContext::With({});
  if (!vars_path.empty()) {
    auto text = base::ReadFile(vars_path);
    if (!text) return fail(text.error().Message());
    // The false argument makes bad JSON come back as a discarded value instead of throwing.
    Json vars = Json::parse(*text, nullptr, false);
    if (vars.is_discarded() || !vars.is_object()) return fail(vars_path + ": a JSON object of variables is required");
    for (auto it = vars.begin(); it != vars.end(); ++it) {
      auto v = hcl::FromJSON(it.value());
      if (!v) return fail(vars_path + ": variable " + it.key() + ": " + v.error().Message());
      ctx.variables.emplace(it.key(), std::move(*v));
    }
  }
  auto src = base::ReadFile(path);
  if (!src) return fail(src.error().Message());
  hcl::Diagnostics diags;
  hcl::File file = hcl::ParseFile(*src, path, diags);
  // Parse errors stop the tool before evaluation. Evaluation errors are printed only after the
  // whole body has been walked, so all of them are listed.
  if (diags.HasErrors()) return printDiagnostics(diags);
  Json out = bodyJSON(file.body, ctx, diags);
  if (diags.HasErrors()) return printDiagnostics(diags);
  // This encoding can fail, and a failure is reported with exit status 2.
  auto text = base::JSONEncode(out, "  ");
  if (!text) return fail(path + ": " + text.error().Message());
  std::printf("%s\n", text->c_str());
  return 0;
}
