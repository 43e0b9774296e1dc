/*
 * Reads the decoder specs of the conformance suite and decodes an HCL body by them. ReadSpec
 * splits a spec file into variables, each evaluated in an empty context, and exactly one root spec
 * block. DecodeBySpec walks a spec twice: addSchema flattens it into a BodySchema that Content
 * uses to pull the matching attributes and blocks out of the body, then decodeContent walks the
 * same spec again to build the value from that content, recursing through DecodeBySpec for each
 * nested block's body. Both walks name things with specName, so content keys line up with the
 * schema. A failed Result reports a spec outside the subset; problems in the decoded body go to
 * diags.
 */
#include "suite_spec.h"

#include "base/format.h"
#include "hcl/decode.h"

namespace suite {

namespace base = tessaro::base;
using namespace tessaro::hcl;

// Bare names only: a traversal with steps, such as string.x, is an unknown type.
base::Result<Type> TypeFromExpr(const Expr& e) {
  if (e.kind == ExprKind::ScopeTraversal) {
    const auto& t = static_cast<const ScopeTraversalExpr&>(e);
    if (t.steps.empty()) {
      if (t.root == "string") return Type::String();
      if (t.root == "number") return Type::Number();
      if (t.root == "bool") return Type::Bool();
      if (t.root == "any") return Type::Any();
    }
    return base::Fail(base::Errorf("unknown type %q", t.root));
  }
  if (e.kind != ExprKind::FunctionCall) return base::Fail(base::New("a type is required"));
  const auto& c = static_cast<const FunctionCallExpr&>(e);
  // Each constructor takes exactly one argument; object and tuple take it as an object or tuple
  // expression.
  if (c.args.size() != 1) return base::Fail(base::Errorf("%s takes one argument", c.name));
  const Expr& arg = *c.args[0];
  if (c.name == "list" || c.name == "set" || c.name == "map") {
    auto elem = TypeFromExpr(arg);
    if (!elem) return elem;
    // set builds a list type, so a set result matches a list expectation.
    return c.name == "map" ? Type::Map(*elem) : Type::List(*elem);
  }
  if (c.name == "object" && arg.kind == ExprKind::Object) {
    std::map<std::string, Type> attrs;
    for (const auto& item : static_cast<const ObjectExpr&>(arg).items) {
      // Keys must be literals, as in object({a = string}); a computed key fails.
      if (item.key->kind != ExprKind::Literal) return base::Fail(base::New("object type keys must be names"));
      auto t = TypeFromExpr(*item.value);
      if (!t) return t;
      // The std::map orders the keys, so the type's keys and elems come out sorted whatever the
      // written order; a repeated key keeps its first type.
      attrs.emplace(static_cast<const LiteralExpr&>(*item.key).value.AsString(), *t);
    }
    Type t{Type::Kind::Object, {}, {}};
    for (auto& [k, v] : attrs) {
      t.keys.push_back(k);
      t.elems.push_back(v);
    }
    return t;
  }
  if (c.name == "tuple" && arg.kind == ExprKind::Tuple) {
    // Tuple element types keep their written order.
    Type t{Type::Kind::Tuple, {}, {}};
    for (const auto& x : static_cast<const TupleExpr&>(arg).elems) {
      auto et = TypeFromExpr(*x);
      if (!et) return et;
      t.elems.push_back(*et);
    }
    return t;
  }
  return base::Fail(base::Errorf("unknown type constructor %q", c.name));
}

base::Result<SpecFile> ReadSpec(const Body& body) {
  SpecFile out;
  int roots = 0;
  // Blocks of type variables may appear any number of times and their attributes merge; every
  // other block counts as a root.
  for (const auto& b : body.blocks) {
    if (b.type == "variables") {
      for (const auto& a : b.body.attributes) {
        Diagnostics d;
        Value v = Evaluate(*a.expr, EvalContext{}, d);
        if (d.HasErrors()) return base::Fail(base::New(d.AsError().Message()));
        // Evaluated with an empty context, so one variable cannot refer to another; a repeated
        // name keeps its first value.
        out.variables.emplace(a.name, v);
      }
      continue;
    }
    // The root block is copied into the result, so it does not rely on the parsed body staying
    // alive.
    out.root = b;
    ++roots;
  }
  // Zero roots or more than one fail, e.g. "found 2" for two spec blocks.
  if (roots != 1) return base::Fail(base::Errorf("a spec file needs one root spec, found %d", roots));
  return out;
}

namespace {

// The one nested spec block of a block spec.
base::Result<const Block*> nested(const Block& spec) {
  // block, block_list and block_map wrap exactly one spec, used for each matched block's body.
  if (spec.body.blocks.size() != 1) return base::Fail(base::Errorf("%s spec needs one nested spec", spec.type));
  return &spec.body.blocks[0];
}

// A literal text attribute of a spec block ("block_type", "name").
std::string textAttr(const Block& spec, std::string_view name) {
  // Evaluation diagnostics are dropped; a missing or non-string attribute reads as empty text.
  const Attribute* a = spec.body.Find(name);
  if (!a) return {};
  Diagnostics d;
  Value v = Evaluate(*a->expr, EvalContext{}, d);
  return v.kind() == Kind::String ? v.AsString() : std::string();
}

bool boolAttr(const Block& spec, std::string_view name) {
  const Attribute* a = spec.body.Find(name);
  if (!a) return false;
  Diagnostics d;
  Value v = Evaluate(*a->expr, EvalContext{}, d);
  // A missing or non-bool attribute reads as false.
  return v.kind() == Kind::Bool && v.AsBool();
}

// The name an attr spec reads, or the block type a block spec reads.
std::string specName(const Block& spec) {
  // attr specs use name and block specs block_type; when that is empty the first label names the
  // spec, as in attr "foo" {}.
  std::string n = textAttr(spec, spec.type == "attr" ? "name" : "block_type");
  if (n.empty() && !spec.labels.empty()) n = spec.labels[0];
  return n;
}

std::vector<std::string> labelNames(const Block& spec) {
  std::vector<std::string> out;
  const Attribute* a = spec.body.Find("labels");
  if (!a) return out;
  Diagnostics d;
  Value v = Evaluate(*a->expr, EvalContext{}, d);
  // Each element is taken as text; with no labels attribute the list stays empty, which
  // decodeContent rejects for block_map.
  for (const auto& e : v.Elements()) out.push_back(e.AsString());
  return out;
}

// An empty Error means success, so callers test the result with if.
base::Error addSchema(const Block& spec, BodySchema& schema) {
  if (spec.type == "attr") {
    schema.attributes.push_back(AttributeSchema{specName(spec), boolAttr(spec, "required")});
    return {};
  }
  if (spec.type == "block" || spec.type == "block_list" || spec.type == "block_map") {
    BlockSchema b;
    b.type = specName(spec);
    if (spec.type == "block_map") b.label_names = labelNames(spec);
    // A block's required flag is not part of the schema; decodeContent checks it after Content has
    // run.
    b.occurs = spec.type == "block" ? BlockOccurs::AtMostOne : BlockOccurs::Many;
    schema.blocks.push_back(std::move(b));
    return {};
  }
  if (spec.type == "object") {
    for (const auto& child : spec.body.blocks) {
      // An object adds its children to the same schema, so nested objects all read from the one
      // body.
      if (auto err = addSchema(child, schema)) return err;
    }
    return {};
  }
  return base::Errorf("unsupported spec %q", spec.type);
}

base::Result<Value> decodeContent(const Block& spec, const BodyContent& content, const Body& body,
                                  const EvalContext& ctx, Diagnostics& diags);

// Nested maps of the decoded blocks, keyed by their labels in order.
base::Result<Value> blockMap(const Block& inner, const std::vector<const Block*>& blocks, size_t depth,
                             size_t labels, const EvalContext& ctx, Diagnostics& diags) {
  // Blocks are grouped by their label at this depth; with two labels, blocks labelled (a,x), (a,y)
  // and (b,x) give {a = {x, y}, b = {x}}, keys sorted by the std::map.
  std::map<std::string, std::vector<const Block*>> groups;
  for (const Block* b : blocks) groups[b->labels[depth]].push_back(b);
  std::map<std::string, Value> out;
  for (const auto& [key, group] : groups) {
    // Until the last label, each group is split again one label deeper.
    if (depth + 1 < labels) {
      auto v = blockMap(inner, group, depth + 1, labels, ctx, diags);
      if (!v) return v;
      out.emplace(key, *v);
      continue;
    }
    // At the last label the group's first block body is decoded by the nested spec.
    auto v = DecodeBySpec(inner, group[0]->body, ctx, diags);
    if (!v) return v;
    out.emplace(key, *v);
  }
  return Value::Map(std::move(out));
}

base::Result<Value> decodeContent(const Block& spec, const BodyContent& content, const Body& body,
                                  const EvalContext& ctx, Diagnostics& diags) {
  // The type comes from the spec's type expression, or any when it has none; an unreadable type is
  // a spec error.
  if (spec.type == "attr") {
    std::string name = specName(spec);
    Type type = Type::Any();
    if (const Attribute* t = spec.body.Find("type")) {
      auto parsed = TypeFromExpr(*t->expr);
      if (!parsed) return base::Fail(parsed.error());
      type = *parsed;
    }
    auto it = content.attributes.find(name);
    // An absent attribute decodes to null.
    if (it == content.attributes.end()) return Value();
    auto v = DecodeAttribute(it->second, type, ctx, diags);
    // A failed attribute decode also yields null.
    return v ? *v : Value();
  }
  if (spec.type == "object") {
    std::map<std::string, Value> out;
    for (const auto& child : spec.body.blocks) {
      // Every child decodes from the same content and is keyed by its specName.
      auto v = decodeContent(child, content, body, ctx, diags);
      if (!v) return v;
      out.emplace(specName(child), *v);
    }
    return Value::Object(std::move(out));
  }
  // The nested spec is checked before the body is looked at, so a malformed spec fails even when
  // no block matches.
  auto inner = nested(spec);
  if (!inner) return base::Fail(inner.error());
  std::string type = specName(spec);
  std::vector<const Block*> blocks;
  for (const auto& b : content.blocks) {
    // Matching blocks keep their order in the content.
    if (b.type == type) blocks.push_back(&b);
  }
  if (spec.type == "block") {
    // No matching block gives null; a required one also adds a Missing block diagnostic at the
    // content's missing-item range.
    if (blocks.empty()) {
      if (boolAttr(spec, "required")) {
        diags.Error(base::Sprintf("Missing %s block", type), base::Sprintf("A block of type %q is required here.", type),
                    content.missing_item_range);
      }
      return Value();
    }
    return DecodeBySpec(**inner, blocks[0]->body, ctx, diags);
  }
  if (spec.type == "block_list") {
    std::vector<Value> out;
    for (const Block* b : blocks) {
      auto v = DecodeBySpec(**inner, b->body, ctx, diags);
      if (!v) return v;
      out.push_back(*v);
    }
    // No matching block gives an empty list.
    return Value::List(std::move(out));
  }
  if (spec.type == "block_map") {
    size_t labels = labelNames(spec).size();
    if (labels == 0) return base::Fail(base::New("block_map spec needs labels"));
    return blockMap(**inner, blocks, 0, labels, ctx, diags);
  }
  return base::Fail(base::Errorf("unsupported spec %q", spec.type));
}

}  // namespace

base::Result<Value> DecodeBySpec(const Block& spec, const Body& body, const EvalContext& ctx, Diagnostics& diags) {
  // A literal spec ignores the body and the given context: its value is evaluated with no
  // variables.
  if (spec.type == "literal") {
    const Attribute* a = spec.body.Find("value");
    if (!a) return base::Fail(base::New("literal spec needs a value"));
    Diagnostics d;
    Value v = Evaluate(*a->expr, EvalContext{}, d);
    if (d.HasErrors()) return base::Fail(base::New(d.AsError().Message()));
    return v;
  }
  BodySchema schema;
  // The schema is built from the spec alone, before the body is read.
  if (auto err = addSchema(spec, schema)) return base::Fail(err);
  // Content adds its own diagnostics to diags, and decoding still goes on with what it found.
  BodyContent content = Content(body, schema, diags);
  return decodeContent(spec, content, body, ctx, diags);
}

}  // namespace suite
