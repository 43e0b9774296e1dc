/*
 * Walks and queries the expression tree. OpText maps operators back to their source spelling, and
 * ForEachChild is the one place that knows each node kind's children. Variables builds on it to
 * find free variable references, tracking names bound by for expressions in a multiset passed down
 * the recursion, so nested loops binding the same name are unbound one at a time. Body::Find scans
 * attributes in order.
 */
#include "hcl/ast.h"

#include <set>

namespace tessaro::hcl {

std::string_view OpText(Op op) {
  switch (op) {
    case Op::Or: return "||";
    case Op::And: return "&&";
    case Op::Equal: return "==";
    case Op::NotEqual: return "!=";
    case Op::Less: return "<";
    case Op::LessEq: return "<=";
    case Op::Greater: return ">";
    case Op::GreaterEq: return ">=";
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::Mod: return "%";
    case Op::Not: return "!";
    // Negate is spelled like Sub, so the text alone cannot tell them apart.
    case Op::Negate: return "-";
  }
  // Reached only for a value outside the enum; every named Op returns above.
  return "?";
}

void ForEachChild(const Expr& e, const std::function<void(const Expr&)>& fn) {
  // Null children, such as an absent else part or a for without a condition, are skipped, so fn
  // always gets a real node.
  auto visit = [&](const ExprNode& n) {
    if (n) fn(*n);
  };
  switch (e.kind) {
    // Leaves: a scope traversal's steps hold constant keys, so it has no child expressions.
    case ExprKind::Literal:
    case ExprKind::ScopeTraversal:
    case ExprKind::AnonSymbol:
    case ExprKind::Invalid:
      return;
    case ExprKind::Template:
      for (const auto& p : static_cast<const TemplateExpr&>(e).parts) visit(p);
      return;
    case ExprKind::TemplateWrap: visit(static_cast<const TemplateWrapExpr&>(e).inner); return;
    case ExprKind::TemplateIf: {
      const auto& t = static_cast<const TemplateIfExpr&>(e);
      visit(t.cond);
      visit(t.then_part);
      visit(t.else_part);
      return;
    }
    case ExprKind::TemplateFor: {
      const auto& t = static_cast<const TemplateForExpr&>(e);
      visit(t.collection);
      visit(t.body);
      return;
    }
    case ExprKind::RelativeTraversal: visit(static_cast<const RelativeTraversalExpr&>(e).source); return;
    case ExprKind::Index: {
      const auto& t = static_cast<const IndexExpr&>(e);
      visit(t.collection);
      visit(t.key);
      return;
    }
    case ExprKind::Splat: {
      const auto& t = static_cast<const SplatExpr&>(e);
      visit(t.source);
      visit(t.each);
      return;
    }
    case ExprKind::FunctionCall:
      for (const auto& a : static_cast<const FunctionCallExpr&>(e).args) visit(a);
      return;
    case ExprKind::Conditional: {
      const auto& t = static_cast<const ConditionalExpr&>(e);
      visit(t.cond);
      visit(t.then_expr);
      visit(t.else_expr);
      return;
    }
    case ExprKind::Binary: {
      const auto& t = static_cast<const BinaryExpr&>(e);
      visit(t.lhs);
      visit(t.rhs);
      return;
    }
    case ExprKind::Unary: visit(static_cast<const UnaryExpr&>(e).operand); return;
    case ExprKind::Tuple:
      for (const auto& x : static_cast<const TupleExpr&>(e).elems) visit(x);
      return;
    case ExprKind::Object:
      // Keys are visited too, since a key may be a computed expression and not only a bare name's
      // string literal.
      for (const auto& it : static_cast<const ObjectExpr&>(e).items) {
        visit(it.key);
        visit(it.value);
      }
      return;
    case ExprKind::For: {
      const auto& t = static_cast<const ForExpr&>(e);
      visit(t.collection);
      visit(t.key_expr);
      visit(t.value_expr);
      visit(t.cond);
      return;
    }
  }
}

ExprPtr ConstantExpr(Value v, Range range) {
  auto e = std::make_shared<LiteralExpr>();
  e->value = std::move(v);
  e->range = std::move(range);
  return e;
}

namespace {

// local counts the names bound by enclosing for expressions; a traversal whose root is among them
// refers to a loop variable and is skipped.
void collectVariables(const Expr& e, std::multiset<std::string>& local, std::vector<const ScopeTraversalExpr*>& out) {
  if (e.kind == ExprKind::ScopeTraversal) {
    const auto& t = static_cast<const ScopeTraversalExpr&>(e);
    if (!local.contains(t.root)) out.push_back(&t);
    return;
  }
  auto scoped = [&](const std::string& k, const std::string& v, const Expr* coll,
                    std::initializer_list<const Expr*> inner) {
    // The collection is walked before the variables are bound: in "for x in x : x", the
    // collection's x is free and the body's x is not.
    if (coll) collectVariables(*coll, local, out);
    if (!k.empty()) local.insert(k);
    local.insert(v);
    for (const Expr* x : inner) {
      if (x) collectVariables(*x, local, out);
    }
    // Erasing one copy through find, not by key, leaves an outer loop's binding of the same name
    // in place; find cannot fail, since the name was inserted above.
    if (!k.empty()) local.erase(local.find(k));
    local.erase(local.find(v));
  };
  if (e.kind == ExprKind::For) {
    const auto& f = static_cast<const ForExpr&>(e);
    scoped(f.key_var, f.value_var, f.collection.get(), {f.key_expr.get(), f.value_expr.get(), f.cond.get()});
    return;
  }
  if (e.kind == ExprKind::TemplateFor) {
    const auto& f = static_cast<const TemplateForExpr&>(e);
    scoped(f.key_var, f.value_var, f.collection.get(), {f.body.get()});
    return;
  }
  // Every other kind recurses into its children with the same bound names.
  ForEachChild(e, [&](const Expr& c) { collectVariables(c, local, out); });
}

}  // namespace

// The pointers point into e and last only as long as it; a variable used twice appears twice.
std::vector<const ScopeTraversalExpr*> Variables(const Expr& e) {
  std::multiset<std::string> local;
  std::vector<const ScopeTraversalExpr*> out;
  collectVariables(e, local, out);
  return out;
}

// The first match wins when a name repeats; the pointer is into attributes and is invalidated when
// that vector changes.
const Attribute* Body::Find(std::string_view name) const {
  for (const auto& a : attributes) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

}  // namespace tessaro::hcl
