#pragma once
// Test helper: a resource block whose attributes are parsed from HCL text.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "hcl/parser.h"
#include "vorn/config/resource_block.h"

namespace tessaro::vorn::testing {

/// A block of that type and id whose attributes are those of body, parsed
/// from a file named "f.hcl" with the body starting on line 2.
inline ResourceBlock BlockFrom(std::string type, std::string id, std::string_view body) {
  hcl::Diagnostics diags;
  std::string src = "resource \"t\" \"i\" {\n" + std::string(body) + "\n}\n";
  hcl::File f = hcl::ParseFile(src, "f.hcl", diags);
  EXPECT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  ResourceBlock rb = NewResourceBlock(std::move(type), std::move(id));
  rb.FileName = "f.hcl";
  if (!f.body.blocks.empty())
    for (const auto& a : f.body.blocks[0].body.attributes) rb.Attributes.insert_or_assign(a.name, a);
  return rb;
}

/// A context with one text variable.
inline ParseContext ContextWith(const std::string& name, std::string_view value) {
  ParseContext ctx = NewParseContext();
  ctx.AddVariable(name, hcl::Value::String(value));
  return ctx;
}

}  // namespace tessaro::vorn::testing
