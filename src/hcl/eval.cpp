/*
 * Evaluates expression trees to values in a given context and reports each failure to a
 * Diagnostics. A fresh Evaluator walks the tree recursively, with Eval dispatching on the node
 * kind. A failure comes back as nullopt, with its error reported where it happened. Every Eval
 * call and every piece of interpolated text is charged to a step and text budget, and once that is
 * spent, every further evaluation fails quietly. Variables of for expressions and template for
 * directives go on locals_, where they shadow context variables; a splat pushes its current item,
 * which anonymous symbols read.
 */
#include "hcl/eval.h"

#include <optional>
#include <vector>

#include "base/format.h"
#include "base/nearest.h"
#include "base/utf8.h"
#include "hcl/convert.h"
#include "hcl/operators.h"

namespace tessaro::hcl {
namespace {

using R = std::optional<Value>;

// The text of a value interpolated into a template, or nullopt after
// reporting why it cannot be.
class Evaluator {
 public:
  // One Evaluator per top-level expression: the budget, the locals and the splat stack start fresh
  // with it.
  Evaluator(const EvalContext& ctx, Diagnostics& diags) : ctx_(ctx), diags_(diags) {}

  R Eval(const Expr& e) {
    // Spend runs before dispatch, so every node, literals included, costs one step.
    if (!Spend(e)) return std::nullopt;
    switch (e.kind) {
      case ExprKind::Literal: return static_cast<const LiteralExpr&>(e).value;
      case ExprKind::Template: return Template(static_cast<const TemplateExpr&>(e));
      // A wrapped single interpolation yields the inner value itself, not its string form.
      case ExprKind::TemplateWrap: return Eval(*static_cast<const TemplateWrapExpr&>(e).inner);
      case ExprKind::TemplateIf:
      // A lone directive outside a Template node still yields a string.
      case ExprKind::TemplateFor: {
        std::string out;
        if (!TemplatePart(e, out)) return std::nullopt;
        return Value::String(out);
      }
      case ExprKind::ScopeTraversal: return Scope(static_cast<const ScopeTraversalExpr&>(e));
      case ExprKind::RelativeTraversal: {
        const auto& t = static_cast<const RelativeTraversalExpr&>(e);
        R src = Eval(*t.source);
        if (!src) return std::nullopt;
        return Steps(*src, t.steps);
      }
      case ExprKind::Index: return Index(static_cast<const IndexExpr&>(e));
      case ExprKind::Splat: return Splat(static_cast<const SplatExpr&>(e));
      case ExprKind::AnonSymbol:
        // Outside a splat there is no current item; this fails without a diagnostic, leaving
        // Evaluate to add its generic one.
        if (splat_items_.empty()) return std::nullopt;
        return splat_items_.back();
      case ExprKind::FunctionCall: return Call(static_cast<const FunctionCallExpr&>(e));
      case ExprKind::Conditional: return Conditional(static_cast<const ConditionalExpr&>(e));
      case ExprKind::Binary: return Binary(static_cast<const BinaryExpr&>(e));
      case ExprKind::Unary: return Unary(static_cast<const UnaryExpr&>(e));
      case ExprKind::Tuple: {
        std::vector<Value> out;
        bool ok = true;
        // Every element is evaluated even after one fails, so the errors of all of them are
        // reported.
        for (const auto& x : static_cast<const TupleExpr&>(e).elems) {
          R v = Eval(*x);
          if (!v) ok = false;
          else out.push_back(std::move(*v));
        }
        if (!ok) return std::nullopt;
        return Value::Tuple(std::move(out));
      }
      case ExprKind::Object: return Object(static_cast<const ObjectExpr&>(e));
      case ExprKind::For: return For(static_cast<const ForExpr&>(e));
      case ExprKind::Invalid: return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  // Counts one step; false once the budget is spent (reported once).
  bool Spend(const Expr& e, size_t text_bytes = 0) {
    // Once spent, every call fails without a new diagnostic, so the budget error appears only
    // once.
    if (spent_) return false;
    ++steps_;
    text_ += text_bytes;
    // Both limits are checked after adding, so reaching a limit exactly still passes.
    if (steps_ <= kMaxEvalSteps && text_ <= kMaxEvalTextBytes) return true;
    spent_ = true;
    // kMaxEvalTextBytes >> 20 shows the byte limit in MiB.
    Error("Evaluation too costly",
          base::Sprintf("An expression may take at most %d steps and build at most %d MiB of text; this one needs more, "
                        "probably from nested 'for' expressions.",
                        kMaxEvalSteps, kMaxEvalTextBytes >> 20),
          e.range);
    return false;
  }

  void Error(std::string summary, std::string detail, const Range& subject,
             std::optional<Range> context = std::nullopt) {
    diags_.Error(std::move(summary), std::move(detail), subject, std::move(context));
  }

  // Variables declared by for expressions and template for directives,
  // innermost last.
  const Value* Local(const std::string& name) const {
    // Searching from the back lets the innermost variable shadow an outer one with the same name.
    for (auto it = locals_.rbegin(); it != locals_.rend(); ++it) {
      if (it->first == name) return &it->second;
    }
    return nullptr;
  }

  // " Did you mean "x"?" for the known variable nearest to name, when one
  // is near enough to be what was meant; else nothing.
  std::string nearestVariable(const std::string& name) const {
    std::vector<std::string> known;
    known.reserve(ctx_.variables.size());
    for (const auto& [k, v] : ctx_.variables) known.push_back(k);
    std::string near = base::Nearest(name, known);
    // base::Nearest gives an empty name when none is near enough, and then no hint is added.
    return near.empty() ? "" : base::Sprintf(" Did you mean %q?", near);
  }

  R Scope(const ScopeTraversalExpr& t) {
    // Locals are looked up first, so for variables shadow context variables and can be used even
    // in Literal mode.
    const Value* root = Local(t.root);
    if (!root) {
      if (ctx_.mode == EvalContext::Mode::Literal) {
        Error("Variables not allowed", "Variables may not be used here.", t.root_range);
        return std::nullopt;
      }
      auto it = ctx_.variables.find(t.root);
      if (it == ctx_.variables.end()) {
        Error("Unknown variable", base::Sprintf("There is no variable named %q.", t.root) + nearestVariable(t.root),
              t.root_range);
        return std::nullopt;
      }
      root = &it->second;
    }
    return Steps(*root, t.steps);
  }

  R Steps(const Value& start, const std::vector<TraversalStep>& steps) {
    // Each step works on a copy, so a traversal never changes the value it started from.
    Value cur = start;
    for (const auto& s : steps) {
      R next = s.type == TraversalStep::Type::Attr ? Attr(cur, s.name, s.range) : IndexValue(cur, s.key, s.range);
      if (!next) return std::nullopt;
      cur = std::move(*next);
    }
    return cur;
  }

  R Attr(const Value& v, const std::string& name, const Range& r) {
    if (v.IsNull()) {
      Error("Attempt to get attribute from null value", "This value is null, so it does not have any attributes.", r);
      return std::nullopt;
    }
    // Maps and objects share lookup by name; only the wording of the error differs.
    if (v.IsMapping()) {
      if (const Value* e = v.Get(name)) return *e;
      Error("Unsupported attribute",
            v.kind() == Kind::Map ? base::Sprintf("This map does not have an element with the key %q.", name)
                                  : base::Sprintf("This object does not have an attribute named %q.", name),
            r);
      return std::nullopt;
    }
    if (v.IsSequence()) {
      Error("Unsupported attribute",
            base::Sprintf("Can't access attributes on a %s. Did you mean to access an attribute for a specific "
                          "element of the %s, or across all elements of the %s?",
                          KindName(v.kind()), KindName(v.kind()), KindName(v.kind())),
            r);
      return std::nullopt;
    }
    Error("Unsupported attribute",
          base::Sprintf("Can't access attributes on a primitive-typed value (%s).", KindName(v.kind())), r);
    return std::nullopt;
  }

  R IndexValue(const Value& v, const Value& key, const Range& r) {
    if (v.IsNull()) {
      Error("Attempt to index null value", "This value is null, so it does not have any indices.", r);
      return std::nullopt;
    }
    if (key.IsNull()) {
      Error("Invalid index", "Can't use a null value as an indexing key.", r);
      return std::nullopt;
    }
    if (v.IsSequence()) {
      // Sequence keys must convert to a whole number in [0, Length); e.g. with three elements, 3
      // and -1 are both rejected.
      auto k = Convert(key, Type::Number());
      if (!k || !k->AsNumber().IsInt()) {
        Error("Invalid index", "The given key does not identify an element in this collection value: a whole number is required.", r);
        return std::nullopt;
      }
      std::int64_t i = k->AsNumber().AsInt();
      if (i < 0 || static_cast<size_t>(i) >= v.Length()) {
        Error("Invalid index", "The given key does not identify an element in this collection value.", r);
        return std::nullopt;
      }
      return v.Elements()[static_cast<size_t>(i)];
    }
    if (v.IsMapping()) {
      // Mapping keys are converted to a string before the lookup.
      auto k = Convert(key, Type::String());
      if (!k) {
        Error("Invalid index", "The given key does not identify an element in this collection value: a string is required.", r);
        return std::nullopt;
      }
      if (const Value* e = v.Get(k->AsString())) return *e;
      Error("Invalid index", "The given key does not identify an element in this collection value.", r);
      return std::nullopt;
    }
    Error("Invalid index", "This value does not have any indices.", r);
    return std::nullopt;
  }

  R Index(const IndexExpr& e) {
    // Both sides are evaluated before either is checked, so errors in both get reported.
    R coll = Eval(*e.collection);
    R key = Eval(*e.key);
    if (!coll || !key) return std::nullopt;
    return IndexValue(*coll, *key, e.bracket_range);
  }

  R Splat(const SplatExpr& e) {
    R src = Eval(*e.source);
    if (!src) return std::nullopt;
    // A null source splats to an empty tuple instead of giving an error.
    if (src->IsNull()) return Value::Tuple({});
    std::vector<Value> items;
    bool list = src->kind() == Kind::List;
    // A value that is not a sequence is treated as a one-item sequence, e.g. a single object
    // splats to a one-element tuple.
    if (src->IsSequence()) items = src->Elements();
    else items.push_back(*src);
    std::vector<Value> out;
    bool ok = true;
    for (auto& item : items) {
      // The item is pushed around each evaluation of each, so a nested splat sees its own
      // innermost item.
      splat_items_.push_back(std::move(item));
      R v = Eval(*e.each);
      splat_items_.pop_back();
      if (!v) ok = false;
      else out.push_back(std::move(*v));
    }
    if (!ok) return std::nullopt;
    // Only a List source gives a List; every other source gives a Tuple.
    return list ? Value::List(std::move(out)) : Value::Tuple(std::move(out));
  }

  R Call(const FunctionCallExpr& e) {
    // No function can be called here: every call is reported, and only the message depends on the
    // mode.
    if (ctx_.mode == EvalContext::Mode::Literal) {
      Error("Function calls not allowed", "Functions may not be called here.", e.name_range, e.range);
    } else {
      Error("Call to unknown function", base::Sprintf("There is no function named %q.", e.name), e.name_range,
            e.range);
    }
    return std::nullopt;
  }

  // Converts a predicate to bool; reports under the given summary.
  std::optional<bool> Predicate(const Expr& e, std::string_view what) {
    R v = Eval(e);
    if (!v) return std::nullopt;
    // Null is rejected before conversion so that it gets its own message.
    if (v->IsNull()) {
      Error("Null condition", base::Sprintf("The %s value is null. Conditions must either be true or false.", what),
            e.range);
      return std::nullopt;
    }
    auto b = Convert(*v, Type::Bool());
    if (!b) {
      Error("Incorrect condition type", base::Sprintf("The %s value must be of type bool.", what), e.range);
      return std::nullopt;
    }
    return b->AsBool();
  }

  R Conditional(const ConditionalExpr& e) {
    auto cond = Predicate(*e.cond, "condition");
    if (!cond) return std::nullopt;
    const Expr& chosen = *cond ? *e.then_expr : *e.else_expr;
    const Expr& other = *cond ? *e.else_expr : *e.then_expr;
    // Only the chosen branch is evaluated against diags_; the other is handled below.
    R v = Eval(chosen);
    if (!v) return std::nullopt;
    // Both results must agree on a type; a string and a primitive agree on
    // string. The other result is only evaluated for its kind when it is
    // a constant, so its errors stay hidden as the language requires.
    if (other.kind == ExprKind::Literal || other.kind == ExprKind::Template) {
      // quiet swallows the other branch's diagnostics, and the separate Evaluator keeps its steps
      // out of this budget.
      Diagnostics quiet;
      R o = Evaluator(ctx_, quiet).Eval(other);
      if (o && !o->IsNull() && !v->IsNull() && o->kind() != v->kind()) {
        bool primitive = !o->IsCollection() && !v->IsCollection();
        if (primitive && (o->kind() == Kind::String || v->kind() == Kind::String)) {
          // e.g. true ? 1 : "x" returns the chosen 1 converted to "1"; a number against a bool has
          // no string side and falls through to the error.
          auto s = Convert(*v, Type::String());
          if (s) return *s;
        }
        // Two collections of different kinds, such as a tuple and an object, pass unchecked; any
        // other mismatch of kinds is an error.
        if (!(o->IsCollection() && v->IsCollection())) {
          // The type names are given in then/else order whichever branch ran.
          Error("Inconsistent conditional result types",
                base::Sprintf("The true and false result expressions must have consistent types. The given "
                              "expressions are %s and %s, respectively.",
                              (*cond ? *v : *o).TypeName(), (*cond ? *o : *v).TypeName()),
                RangeBetween(e.then_expr->range, e.else_expr->range), e.range);
          return std::nullopt;
        }
      }
    }
    return v;
  }

  R Binary(const BinaryExpr& e) {
    R a = Eval(*e.lhs);
    // Both operands are evaluated before either is checked.
    R b = Eval(*e.rhs);
    if (!a || !b) return std::nullopt;
    OpResult r = ApplyBinary(e.op, *a, *b);
    if (r.err) {
      // Points at the operand ApplyBinary blamed, or at the whole expression when it blamed
      // neither.
      const Range& at = r.operand == Operand::Left ? e.lhs->range : r.operand == Operand::Right ? e.rhs->range : e.range;
      std::string which = r.operand == Operand::Left ? "left operand" : "right operand";
      // Division by zero, and errors that blame no operand, are reported as a failed operation on
      // the whole expression rather than as a bad operand.
      if (r.err.Message() == "can't divide by zero" || r.operand == Operand::None) {
        Error("Operation failed", base::Sprintf("Error during operation: %s.", r.err.Message()), e.range);
      } else {
        Error("Invalid operand", base::Sprintf("Unsuitable value for %s: %s.", which, r.err.Message()), at, e.range);
      }
      return std::nullopt;
    }
    return r.value;
  }

  R Unary(const UnaryExpr& e) {
    R v = Eval(*e.operand);
    if (!v) return std::nullopt;
    OpResult r = ApplyUnary(e.op, *v);
    if (r.err) {
      Error("Invalid operand", base::Sprintf("Unsuitable value for unary operand: %s.", r.err.Message()),
            e.operand->range, e.range);
      return std::nullopt;
    }
    return r.value;
  }

  R Object(const ObjectExpr& e) {
    std::map<std::string, Value> out;
    bool ok = true;
    // Key and value are evaluated for every item, and the loop goes on after a failure so that
    // every bad item is reported.
    for (const auto& item : e.items) {
      R k = Eval(*item.key);
      R v = Eval(*item.value);
      if (!k || !v) {
        ok = false;
        continue;
      }
      if (k->IsNull()) {
        Error("Null value as key", "Can't use a null value as a key.", item.key->range);
        ok = false;
        continue;
      }
      auto ks = Convert(*k, Type::String());
      if (!ks) {
        Error("Incorrect key type", "Can't use this value as a key: a string is required.", item.key->range);
        ok = false;
        continue;
      }
      // Keys are NFC-normalised, and a later item with the same normalised key replaces the
      // earlier one.
      out.insert_or_assign(base::NFC(ks->AsString()), std::move(*v));
    }
    if (!ok) return std::nullopt;
    return Value::Object(std::move(out));
  }

  // The key and value pairs a for expression iterates, or nullopt.
  std::optional<std::vector<std::pair<Value, Value>>> Iterate(const Expr& coll, std::string_view what) {
    R c = Eval(coll);
    if (!c) return std::nullopt;
    if (c->IsNull()) {
      Error("Iteration over null value", base::Sprintf("A null value cannot be used as the collection in a %s.", what),
            coll.range);
      return std::nullopt;
    }
    if (!c->IsCollection()) {
      Error("Iteration over non-iterable value",
            base::Sprintf("A value of type %s cannot be used as the collection in a %s.", c->TypeName(), what),
            coll.range);
      return std::nullopt;
    }
    std::vector<std::pair<Value, Value>> out;
    for (size_t i = 0; i < c->Length(); ++i) {
      // Sequences iterate with index keys 0, 1, ...; mappings pair Keys()[i] with Elements()[i].
      Value key = c->IsSequence() ? Value::Int(static_cast<std::int64_t>(i)) : Value::String(c->Keys()[i]);
      out.emplace_back(std::move(key), c->Elements()[i]);
    }
    return out;
  }

  // Holds the variables of one iteration: it pushes the key, when one is named, and the value, and
  // pops them when it goes out of scope, also on early return.
  struct LocalScope {
    LocalScope(Evaluator& ev, const std::string& key_var, const std::string& value_var, const Value& k,
               const Value& v)
        : ev_(ev), n_(key_var.empty() ? 1 : 2) {
      if (!key_var.empty()) ev_.locals_.emplace_back(key_var, k);
      ev_.locals_.emplace_back(value_var, v);
    }
    ~LocalScope() { ev_.locals_.resize(ev_.locals_.size() - n_); }
    Evaluator& ev_;
    size_t n_;
  };

  R For(const ForExpr& e) {
    auto pairs = Iterate(*e.collection, "'for' expression");
    if (!pairs) return std::nullopt;
    std::vector<Value> tuple;
    std::map<std::string, Value> object;
    std::map<std::string, std::vector<Value>> groups;
    // Unlike tuples and objects, the first failure in any iteration ends the whole for expression.
    for (const auto& [k, v] : *pairs) {
      LocalScope scope(*this, e.key_var, e.value_var, k, v);
      if (e.cond) {
        auto keep = Predicate(*e.cond, "'if' clause");
        if (!keep) return std::nullopt;
        // A false if clause skips the item before its key or value is evaluated.
        if (!*keep) continue;
      }
      if (!e.object) {
        R val = Eval(*e.value_expr);
        if (!val) return std::nullopt;
        tuple.push_back(std::move(*val));
        continue;
      }
      R key = Eval(*e.key_expr);
      if (!key) return std::nullopt;
      if (key->IsNull()) {
        Error("Invalid object key", "Key expression in 'for' expression must not produce a null value.",
              e.key_expr->range);
        return std::nullopt;
      }
      auto ks = Convert(*key, Type::String());
      if (!ks) {
        Error("Invalid object key", "The key expression produced an invalid result: a string is required.",
              e.key_expr->range);
        return std::nullopt;
      }
      R val = Eval(*e.value_expr);
      if (!val) return std::nullopt;
      std::string name = ks->AsString();
      if (e.group) {
        // With grouping, values for the same key collect in iteration order, e.g. keys a, b, a
        // give a = [v1, v3] and b = [v2].
        groups[name].push_back(std::move(*val));
        continue;
      }
      // Without grouping, a repeated key is an error and does not replace the earlier value.
      if (object.contains(name)) {
        Error("Duplicate object key",
              base::Sprintf("Two different items produced the key %q in this 'for' expression. If duplicates are "
                            "expected, use the ellipsis (...) after the value expression to enable grouping by key.",
                            name),
              e.key_expr->range, e.range);
        return std::nullopt;
      }
      object.emplace(std::move(name), std::move(*val));
    }
    if (!e.object) return Value::Tuple(std::move(tuple));
    if (e.group) {
      // Groups go into object only after the loop; object is still empty here, since every grouped
      // item skipped the emplace above.
      for (auto& [k, vs] : groups) object.emplace(k, Value::Tuple(std::move(vs)));
    }
    return Value::Object(std::move(object));
  }

  // Appends the text of one template part to out.
  bool TemplatePart(const Expr& part, std::string& out) {
    if (part.kind == ExprKind::TemplateIf) {
      const auto& t = static_cast<const TemplateIfExpr&>(part);
      auto cond = Predicate(*t.cond, "condition");
      if (!cond) return false;
      const Expr* chosen = *cond ? t.then_part.get() : t.else_part.get();
      // A false condition with no else part adds nothing and succeeds.
      return !chosen || TemplateParts(*chosen, out);
    }
    if (part.kind == ExprKind::TemplateFor) {
      const auto& t = static_cast<const TemplateForExpr&>(part);
      auto pairs = Iterate(*t.collection, "template 'for' directive");
      if (!pairs) return false;
      for (const auto& [k, v] : *pairs) {
        LocalScope scope(*this, t.key_var, t.value_var, k, v);
        // Every iteration appends to the same out; the first iteration that fails ends the
        // directive.
        if (!TemplateParts(*t.body, out)) return false;
      }
      return true;
    }
    R v = Eval(part);
    if (!v) return false;
    if (v->IsNull()) {
      Error("Invalid template interpolation value",
            "The expression result is null. Cannot include a null value in a string template.", part.range);
      return false;
    }
    auto s = Convert(*v, Type::String());
    if (!s) {
      Error("Invalid template interpolation value",
            base::Sprintf("Cannot include the given value in a string template: a string is required, not %s.",
                          v->TypeName()),
            part.range);
      return false;
    }
    // Interpolated text is charged by its size, so each piece a template for appends counts toward
    // the text limit.
    if (!Spend(part, s->AsString().size())) return false;
    out += s->AsString();
    return true;
  }

  bool TemplateParts(const Expr& tpl, std::string& out) {
    if (tpl.kind != ExprKind::Template) return TemplatePart(tpl, out);
    bool ok = true;
    // ok is on the right, so every part is still evaluated after a failure and each bad part gets
    // reported; Template then discards the partial text.
    for (const auto& p : static_cast<const TemplateExpr&>(tpl).parts) ok = TemplatePart(*p, out) && ok;
    return ok;
  }

  R Template(const TemplateExpr& e) {
    std::string out;
    if (!TemplateParts(e, out)) return std::nullopt;
    return Value::String(out);
  }

  const EvalContext& ctx_;
  Diagnostics& diags_;
  std::vector<std::pair<std::string, Value>> locals_;
  std::vector<Value> splat_items_;
  long steps_ = 0;
  size_t text_ = 0;
  bool spent_ = false;
};

}  // namespace

Value Evaluate(const Expr& e, const EvalContext& ctx, Diagnostics& diags) {
  size_t before = diags.ErrorCount();
  R v = Evaluator(ctx, diags).Eval(e);
  if (!v) {
    // The generic error is added only when nothing new was reported, e.g. for an anonymous symbol
    // outside a splat or an Invalid node.
    if (diags.ErrorCount() == before) {
      diags.Error("Invalid expression", "The expression could not be evaluated.", e.range);
    }
    // Failure returns a default Value, so callers compare ErrorCount to tell it from a real
    // result, as DecodeAttribute does.
    return Value();
  }
  return std::move(*v);
}

}  // namespace tessaro::hcl
