// hcldump FILE: prints the body of an HCL file as one JSON object, or its
// diagnostics; exits 0 on success and 1 on error diagnostics.

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/json.h"
#include "hcl/parser.h"

namespace hcl = tessaro::hcl;
namespace base = tessaro::base;
using Json = nlohmann::ordered_json;

namespace {

Json posJSON(const hcl::Pos& p) {
  Json j;
  j["line"] = p.line;
  j["column"] = p.column;
  j["byte"] = p.byte;
  return j;
}

Json bodyJSON(const hcl::Body& body, std::string_view src) {
  Json attrs = Json::object();
  for (const auto& a : body.attributes) {
    attrs[a.name] = std::string(src.substr(a.expr->range.start.byte, a.expr->range.end.byte - a.expr->range.start.byte));
  }
  Json blocks = Json::array();
  for (const auto& b : body.blocks) {
    Json jb;
    jb["type"] = b.type;
    jb["labels"] = b.labels;
    jb["body"] = bodyJSON(b.body, src);
    blocks.push_back(std::move(jb));
  }
  Json out;
  out["attributes"] = std::move(attrs);
  out["blocks"] = std::move(blocks);
  return out;
}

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hcldump FILE\n");
    return 2;
  }
  std::string path = argv[1];
  auto src = base::ReadFile(path);
  if (!src) {
    std::fprintf(stderr, "hcldump: %s\n", src.error().Message().c_str());
    return 2;
  }
  hcl::Diagnostics diags;
  hcl::File file = hcl::ParseFile(*src, path, diags);
  if (diags.HasErrors()) return printDiagnostics(diags);
  std::printf("%s\n", base::JSONDump(bodyJSON(file.body, *src), "  ").c_str());
  return 0;
}
