// Expressions: operators, terms, traversals, collections, for expressions
// and function calls.

#include <algorithm>

#include "base/format.h"
#include "hcl/parser_impl.h"

namespace tessaro::hcl::detail {

namespace {

// Binary operators by precedence level (higher binds tighter).
bool binaryOp(TokenType t, Op& op, int& level) {
  // Levels: || 1, && 2, == and != 3, the orderings 4, + and - 5, * / % 6. For any other token this
  // returns false and leaves op and level unset.
  switch (t) {
    case TokenType::Or: op = Op::Or; level = 1; return true;
    case TokenType::And: op = Op::And; level = 2; return true;
    case TokenType::EqualOp: op = Op::Equal; level = 3; return true;
    case TokenType::NotEqual: op = Op::NotEqual; level = 3; return true;
    case TokenType::LessThan: op = Op::Less; level = 4; return true;
    case TokenType::LessThanEq: op = Op::LessEq; level = 4; return true;
    case TokenType::GreaterThan: op = Op::Greater; level = 4; return true;
    case TokenType::GreaterThanEq: op = Op::GreaterEq; level = 4; return true;
    case TokenType::Plus: op = Op::Add; level = 5; return true;
    case TokenType::Minus: op = Op::Sub; level = 5; return true;
    case TokenType::Star: op = Op::Mul; level = 6; return true;
    case TokenType::Slash: op = Op::Div; level = 6; return true;
    case TokenType::Percent: op = Op::Mod; level = 6; return true;
    default: return false;
  }
}

}  // namespace

// A placeholder node. Callers test for ExprKind::Invalid to avoid reporting a second error on top
// of one already reported.
ExprNode Parser::Invalid(const Range& r) { return node<InvalidExpr>(r); }

ExprNode Parser::Finish(ExprNode e, int own) {
  int d = 0;
  // Depth is the deepest child's depth plus own. For example, a BinaryExpr over two literals (each
  // depth 1) has depth 2.
  ForEachChild(*e, [&](const Expr& c) { d = std::max(d, c.depth); });
  e->depth = d + own;
  // A leaf has depth 1: the levels above it are the nesting.
  if (e->depth - 1 > kMaxNesting && !abandoned_) {
    // Past kMaxNesting the node is dropped and replaced by an Invalid one. When the parse is
    // already abandoned, nothing more is reported.
    TooDeep(e->range);
    return Invalid(e->range);
  }
  return e;
}

ExprNode Parser::ParseExpression() {
  // Once the parse is abandoned, each further expression is an Invalid node at the next token, and
  // nothing is consumed.
  if (abandoned_) return Invalid(R(PeekRaw()));
  return ParseTernary();
}

ExprNode Parser::ParseTernary() {
  ExprNode cond = ParseBinary(1);
  // The condition is the whole binary expression, since "?" binds looser than every binary
  // operator. An invalid condition is returned before looking for "?".
  if (Peek().type != TokenType::Question || cond->kind == ExprKind::Invalid) return cond;
  NestScope nest(*this);
  if (!nest.ok) return Invalid(R(PeekRaw()));
  Next();
  // Both branches use ParseExpression, so conditionals nest to the right: a ? b : c ? d : e parses
  // as a ? b : (c ? d : e).
  ExprNode then_expr = ParseExpression();
  if (then_expr->kind == ExprKind::Invalid) return then_expr;
  const Token& colon = Peek();
  if (colon.type != TokenType::Colon) {
    Unexpected(colon, "Missing false expression in conditional",
               "The conditional operator (...?...:...) requires a false expression, delimited by a colon.");
    return Invalid(RangeBetween(cond->range, then_expr->range));
  }
  Next();
  // An invalid else branch still goes into the node; it carries its own diagnostic.
  ExprNode else_expr = ParseExpression();
  auto c = node<ConditionalExpr>(RangeBetween(cond->range, else_expr->range));
  c->cond = std::move(cond);
  c->then_expr = std::move(then_expr);
  c->else_expr = std::move(else_expr);
  return Finish(std::move(c));
}

// Precedence climbing. Parsing the right side at level + 1 makes operators of one level group to
// the left. For a - b - c, the right side stops before the second '-' (level 5 < 6), giving (a -
// b) - c. For a + b * c, the right side at level 6 takes b * c whole.
ExprNode Parser::ParseBinary(int min_level) {
  ExprNode lhs = ParseUnary();
  while (true) {
    Op op;
    int level;
    if (!binaryOp(Peek().type, op, level) || level < min_level) return lhs;
    Next();
    ExprNode rhs = ParseBinary(level + 1);
    auto b = node<BinaryExpr>(RangeBetween(lhs->range, rhs->range));
    b->op = op;
    b->lhs = std::move(lhs);
    b->rhs = std::move(rhs);
    lhs = Finish(std::move(b));
    // Stops building once the parse is abandoned, so a long chain does not grow a tree past the
    // depth limit.
    if (abandoned_) return lhs;
  }
}

ExprNode Parser::ParseUnary() {
  const Token& t = Peek();
  if (t.type == TokenType::Minus || t.type == TokenType::Bang) {
    // The operand is parsed by recursion, so "--x" and "!-x" nest. Prefix operators bind tighter
    // than binary ones but looser than postfix steps: -a.b is -(a.b).
    NestScope nest(*this);
    if (!nest.ok) return Invalid(R(t));
    Token op = Next();
    ExprNode operand = ParseUnary();
    auto u = node<UnaryExpr>(RangeBetween(R(op), operand->range));
    u->op = op.type == TokenType::Minus ? Op::Negate : Op::Not;
    u->operand = std::move(operand);
    return Finish(std::move(u));
  }
  return ParsePostfix(ParseTerm());
}

// A step on an existing traversal is appended in place, and the range widens, without calling
// Finish again. So a.b[0] is one ScopeTraversal rooted at "a" with two steps. Any other source is
// wrapped in a new RelativeTraversal.
ExprNode Parser::AddStep(ExprNode e, TraversalStep step) {
  Range whole = RangeBetween(e->range, step.range);
  if (e->kind == ExprKind::ScopeTraversal) {
    static_cast<ScopeTraversalExpr&>(*e).steps.push_back(std::move(step));
    e->range = whole;
    return e;
  }
  if (e->kind == ExprKind::RelativeTraversal) {
    static_cast<RelativeTraversalExpr&>(*e).steps.push_back(std::move(step));
    e->range = whole;
    return e;
  }
  auto t = node<RelativeTraversalExpr>(whole);
  t->source = std::move(e);
  t->steps.push_back(std::move(step));
  return Finish(std::move(t));
}

ExprNode Parser::ParsePostfix(ExprNode e) {
  while (!abandoned_) {
    const Token& t = Peek();
    if (t.type == TokenType::Dot) {
      Token dot = Next();
      const Token& n = Peek();
      if (n.type == TokenType::Ident) {
        Token name = Next();
        TraversalStep s;
        s.type = TraversalStep::Type::Attr;
        s.name = std::string(Text(name));
        s.range = RangeBetween(R(dot), R(name));
        e = AddStep(std::move(e), std::move(s));
        continue;
      }
      // The legacy ".N" index. Because the lexer reads "0.1" as a single number, "a.0.1" arrives
      // here with a '.' in the text, and is rejected. A number that fails to parse leaves a null
      // key.
      if (n.type == TokenType::NumberLit) {
        Token num = Next();
        std::string_view text = Text(num);
        if (text.find_first_not_of("0123456789") != std::string_view::npos) {
          Error("Invalid legacy index syntax",
                "When using the legacy index syntax, chaining two indexes together is not permitted. Use the "
                "proper index syntax instead, like [0].",
                R(num));
          return Invalid(RangeBetween(e->range, R(num)));
        }
        TraversalStep s;
        s.type = TraversalStep::Type::Index;
        auto v = Number::Parse(text);
        s.key = v ? Value::Num(*v) : Value::Null();
        s.range = RangeBetween(R(dot), R(num));
        e = AddStep(std::move(e), std::move(s));
        continue;
      }
      // The Dot case needs an identifier, a number or a star after it; anything else is an error.
      if (n.type == TokenType::Star) {
        // Attribute-only splat: the attribute steps after it apply to each
        // item; anything else applies to the whole result.
        Token star = Next();
        auto sp = node<SplatExpr>(RangeBetween(e->range, R(star)));
        sp->marker_range = RangeBetween(R(dot), R(star));
        ExprNode each = node<AnonSymbolExpr>(R(star));
        // Looks one token past the dot, so only ".name" pairs join the splat. In a.*.b.c both
        // steps apply per item; in a.*.b[0], the [0] is picked up by the outer loop and applies to
        // the splat's result.
        while (Peek().type == TokenType::Dot && tokens_[PeekIndex() + 1].type == TokenType::Ident) {
          Token d2 = Next();
          Token name = Next();
          TraversalStep s;
          s.name = std::string(Text(name));
          s.range = RangeBetween(R(d2), R(name));
          each = AddStep(std::move(each), std::move(s));
        }
        sp->range = RangeBetween(e->range, each->range);
        sp->source = std::move(e);
        sp->each = std::move(each);
        e = Finish(std::move(sp));
        continue;
      }
      Unexpected(n, "Invalid attribute name", "An attribute name is required after a dot.");
      return Invalid(RangeBetween(e->range, R(dot)));
    }
    if (t.type == TokenType::OBrack) {
      NestScope nest(*this);
      if (!nest.ok) return Invalid(R(t));
      Token open = Next();
      bool splat = false;
      ExprNode key;
      Token cl;
      {
        NewlineScope lines(*this, false);
        // "[*]" is a full splat. Any other content is an index key expression.
        if (Peek().type == TokenType::Star) {
          splat = true;
          Next();
        } else {
          key = ParseExpression();
        }
        const Token& close = Peek();
        if (close.type != TokenType::CBrack) {
          // If the key was already invalid, its own error stands and no second one is added. A
          // splat has no key, so a splat missing "]" is reported.
          if (!key || key->kind != ExprKind::Invalid) Unexpected(close, "Missing close bracket on index",
                     "The index operator must end with a closing bracket (\"]\").");
          RecoverTo(TokenType::CBrack);
          return Invalid(RangeBetween(e->range, R(open)));
        }
        cl = Next();
      }
      if (splat) {
        // Full splat: every step after it applies to each item.
        auto sp = node<SplatExpr>(RangeBetween(e->range, R(cl)));
        sp->marker_range = RangeBetween(R(open), R(cl));
        // Every postfix step after "[*]" is parsed by this recursion into the per-item expression,
        // so a[*].b[0] applies .b[0] to each item. The return then ends this loop.
        ExprNode each = ParsePostfix(node<AnonSymbolExpr>(R(cl)));
        sp->range = RangeBetween(e->range, each->range);
        sp->source = std::move(e);
        sp->each = std::move(each);
        return Finish(std::move(sp));
      }
      // A literal key becomes a static traversal step, so a["x"] or a[0] extends the traversal.
      // Any other key, such as a[i], becomes an IndexExpr over the whole expression so far.
      if (key->kind == ExprKind::Literal) {
        TraversalStep s;
        s.type = TraversalStep::Type::Index;
        s.key = static_cast<LiteralExpr&>(*key).value;
        s.range = RangeBetween(R(open), R(cl));
        e = AddStep(std::move(e), std::move(s));
        continue;
      }
      auto ix = node<IndexExpr>(RangeBetween(e->range, R(cl)));
      ix->bracket_range = RangeBetween(R(open), R(cl));
      ix->collection = std::move(e);
      ix->key = std::move(key);
      e = Finish(std::move(ix));
      continue;
    }
    return e;
  }
  return e;
}

ExprNode Parser::ParseTerm() {
  const Token& t = Peek();
  switch (t.type) {
    case TokenType::NumberLit: return ParseNumber();
    case TokenType::Ident: {
      Token id = Next();
      // PeekRaw does not look past a line break, so "f" then a line break then "(" is not a call.
      // The names true, false and null never start a call.
      if (PeekRaw().type == TokenType::OParen && !IsKeyword(id, "true") && !IsKeyword(id, "false") &&
          !IsKeyword(id, "null")) {
        return ParseCall(id);
      }
      return ParseName(id);
    }
    case TokenType::OParen: {
      NestScope nest(*this);
      if (!nest.ok) return Invalid(R(t));
      Token open = Next();
      NewlineScope lines(*this, false);
      ExprNode e = ParseExpression();
      // Parentheses make no node of their own. The inner expression is returned with its own
      // range, and a missing ")" goes to Unbalanced.
      if (Peek().type != TokenType::CParen) return Unbalanced(open, *e);
      Next();
      return e;
    }
    case TokenType::OBrack: {
      Token open = Next();
      return ParseTuple(open);
    }
    case TokenType::OBrace: {
      Token open = Next();
      return ParseObject(open);
    }
    case TokenType::OQuote: {
      Token open = Next();
      return ParseQuoted(open);
    }
    case TokenType::OHeredoc: {
      Token open = Next();
      return ParseHeredoc(open);
    }
    default: return BadTerm(t);
  }
}

ExprNode Parser::ParseNumber() {
  Token n = Next();
  std::string_view text = Text(n);
  // A parse failure is reported as out of range.
  auto v = Number::Parse(text);
  if (!v) {
    Error("Invalid number literal", "The number is out of range.", R(n));
    return Invalid(R(n));
  }
  // A literal with no '.', 'e' or 'E' that did not come back as an integer is too big for 64 bits.
  // For example 9223372036854775808 is rejected here, not rounded to a double.
  if (!v->IsInt() && text.find_first_of(".eE") == std::string_view::npos) {
    // A whole number written out must be held exactly, never rounded.
    Error("Invalid number literal",
          base::Sprintf("The whole number %s cannot be held exactly; whole numbers may be at most "
                        "9223372036854775807.",
                        text),
          R(n));
    return Invalid(R(n));
  }
  auto lit = node<LiteralExpr>(R(n));
  lit->value = Value::Num(*v);
  return lit;
}

ExprNode Parser::ParseName(const Token& id) {
  std::string_view name = Text(id);
  // Only these three words are literals. Any other name is the root of a variable traversal, which
  // postfix steps extend.
  if (name == "true" || name == "false" || name == "null") {
    auto lit = node<LiteralExpr>(R(id));
    lit->value = name == "null" ? Value::Null() : Value::Bool(name == "true");
    return lit;
  }
  auto v = node<ScopeTraversalExpr>(R(id));
  v->root = std::string(name);
  v->root_range = R(id);
  return v;
}

ExprNode Parser::Unbalanced(const Token& open, const Expr& inner) {
  // An invalid inner expression already has an error, so only a missing ")" after a valid one is
  // reported. Either way, parsing skips ahead to ")".
  if (inner.kind != ExprKind::Invalid) {
    Unexpected(Peek(), "Unbalanced parentheses", "Expected a closing parenthesis to terminate the expression.");
  }
  RecoverTo(TokenType::CParen);
  return Invalid(RangeBetween(R(open), inner.range));
}

ExprNode Parser::BadTerm(const Token& t) {
  // The offending token is not consumed. Callers recover from the current position.
  Token bad = t;
  std::string detail = base::Sprintf("Expected the start of an expression, but found %s.", TokenName(bad.type));
  Unexpected(bad, "Invalid expression", detail);
  return Invalid(R(bad));
}

ExprNode Parser::ParseCall(const Token& name) {
  NestScope nest(*this);
  // The "(" is consumed before checking the nesting limit, so even the failure path has moved past
  // it.
  Token open = Next();
  if (!nest.ok) return Invalid(R(name));
  NewlineScope lines(*this, false);
  auto call = node<FunctionCallExpr>(R(name));
  call->name = std::string(Text(name));
  call->name_range = R(name);
  while (true) {
    const Token& t = Peek();
    // A ")" right after "(" or after a comma ends the list, so both f() and f(a,) are accepted.
    if (t.type == TokenType::CParen) break;
    ExprNode arg = ParseExpression();
    bool bad = arg->kind == ExprKind::Invalid;
    call->args.push_back(std::move(arg));
    // After a bad argument, or once the parse is abandoned, the rest of the call is skipped up to
    // ")", and the call as a whole becomes Invalid.
    if (bad || abandoned_) {
      RecoverTo(TokenType::CParen);
      return Invalid(RangeBetween(R(name), R(open)));
    }
    const Token& sep = Peek();
    // "..." marks the last argument for expansion. Only ")" may follow it.
    if (sep.type == TokenType::Ellipsis) {
      Next();
      call->expand_final = true;
      if (Peek().type != TokenType::CParen) {
        Unexpected(Peek(), "Missing closing parenthesis", "An expanded function argument (with ...) must be immediately followed by closing parentheses.");
        RecoverTo(TokenType::CParen);
        return Invalid(RangeBetween(R(name), R(open)));
      }
      break;
    }
    if (sep.type == TokenType::Comma) {
      Next();
      continue;
    }
    if (sep.type != TokenType::CParen) {
      Unexpected(sep, "Missing argument separator", "A comma is required to separate each function argument from the next.");
      RecoverTo(TokenType::CParen);
      return Invalid(RangeBetween(R(name), R(open)));
    }
  }
  Token close = Next();
  call->range = RangeBetween(R(name), R(close));
  return Finish(std::move(call));
}

ExprNode Parser::ParseTuple(const Token& open) {
  NestScope nest(*this);
  if (!nest.ok) return Invalid(R(open));
  NewlineScope lines(*this, false);
  // A tuple whose first token is "for" is a tuple for expression.
  if (IsKeyword(Peek(), "for")) return ParseFor(open, false);
  auto tup = node<TupleExpr>(R(open));
  while (true) {
    const Token& t = Peek();
    if (t.type == TokenType::CBrack) break;
    // Checked before each element, so an unclosed "[" at end of input reports once, with the "["
    // as its span.
    if (t.type == TokenType::EOF_) {
      Error("Unterminated tuple", "There is no closing bracket for this tuple.", R(open));
      return Invalid(R(open));
    }
    ExprNode e = ParseExpression();
    bool bad = e->kind == ExprKind::Invalid;
    tup->elems.push_back(std::move(e));
    if (bad || abandoned_) {
      RecoverTo(TokenType::CBrack);
      return Invalid(R(open));
    }
    // A comma or a line break separates the elements.
    bool line_break = PeekRaw().type == TokenType::Newline;
    const Token& sep = Peek();
    if (sep.type == TokenType::Comma) {
      Next();
      continue;
    }
    if (sep.type == TokenType::CBrack) break;
    if (line_break) continue;
    Unexpected(sep, "Missing item separator", "Expected a comma to mark the beginning of the next item.");
    RecoverTo(TokenType::CBrack);
    return Invalid(R(open));
  }
  Token close = Next();
  tup->range = RangeBetween(R(open), R(close));
  return Finish(std::move(tup));
}

ExprNode Parser::ParseObject(const Token& open) {
  NestScope nest(*this);
  if (!nest.ok) return Invalid(R(open));
  {
    // Look past line breaks for the keyword of a for expression.
    size_t j = pos_;
    while (tokens_[j].type == TokenType::Newline) ++j;
    if (IsKeyword(tokens_[j], "for")) {
      NewlineScope lines(*this, false);
      return ParseFor(open, true);
    }
  }
  // Inside an object body, line breaks are separators, so the loop skips blank lines itself and
  // treats a Newline after a value as the end of an item.
  NewlineScope lines(*this, true);
  auto obj = node<ObjectExpr>(R(open));
  while (true) {
    while (Peek().type == TokenType::Newline) Next();
    const Token& t = Peek();
    if (t.type == TokenType::CBrace) break;
    if (t.type == TokenType::EOF_) {
      Error("Unterminated object", "There is no closing brace for this object.", R(open));
      return Invalid(R(open));
    }
    ExprNode key;
    // Looks one token past an identifier. A name followed by "=" or ":" is a string key, so {true
    // = 1} has the key "true". Keys such as (k) or "a" are parsed as expressions.
    TokenType after = tokens_[PeekIndex() + 1].type;
    if (t.type == TokenType::Ident && (after == TokenType::Equal || after == TokenType::Colon)) {
      // A bare name (even true, false or null) is the attribute's name,
      // not a variable; "(name)" takes the key from a variable.
      Token name = Next();
      auto lit = node<LiteralExpr>(R(name));
      lit->value = Value::String(Text(name));
      key = std::move(lit);
    } else {
      key = ParseExpression();
    }
    if (key->kind == ExprKind::Invalid || abandoned_) {
      RecoverTo(TokenType::CBrace);
      return Invalid(R(open));
    }
    const Token& eq = Peek();
    if (eq.type != TokenType::Equal && eq.type != TokenType::Colon) {
      Unexpected(eq, "Missing key/value separator",
                 "Expected an equals sign (\"=\") to mark the beginning of the attribute value.");
      RecoverTo(TokenType::CBrace);
      return Invalid(R(open));
    }
    Next();
    ExprNode value = ParseExpression();
    bool bad = value->kind == ExprKind::Invalid;
    obj->items.push_back(ObjectItem{std::move(key), std::move(value)});
    if (bad || abandoned_) {
      RecoverTo(TokenType::CBrace);
      return Invalid(R(open));
    }
    const Token& sep = Peek();
    // A comma or a line break ends an item. Since blank lines are skipped at the loop top, a
    // trailing separator before "}" is accepted.
    if (sep.type == TokenType::Comma || sep.type == TokenType::Newline) {
      Next();
      continue;
    }
    if (sep.type == TokenType::CBrace) break;
    Unexpected(sep, "Missing attribute separator",
               "Expected a newline or comma to mark the beginning of the next attribute.");
    RecoverTo(TokenType::CBrace);
    return Invalid(R(open));
  }
  Token close = Next();
  obj->range = RangeBetween(R(open), R(close));
  return Finish(std::move(obj));
}

// Parses "for v in c : e if cond" inside brackets. For objects, the form is "for k, v in c : ke =>
// ve" with an optional "..." after ve and an optional "if cond". Any syntax error skips ahead to
// the matching close token.
ExprNode Parser::ParseFor(const Token& open, bool object) {
  TokenType close_type = object ? TokenType::CBrace : TokenType::CBrack;
  // Updated after each sub-expression, so a missing keyword or symbol is not reported on top of an
  // error already given by the part just parsed.
  bool quiet = false;  // a sub-expression reported its own error
  auto fail = [&](const Token& at, std::string summary, std::string detail) {
    if (!quiet) Unexpected(at, std::move(summary), std::move(detail));
    RecoverTo(close_type);
    return Invalid(R(open));
  };
  // The caller has already seen this "for" keyword.
  Next();  // for
  auto f = node<ForExpr>(R(open));
  f->object = object;
  const Token& v1 = Peek();
  if (v1.type != TokenType::Ident) return fail(v1, "Invalid 'for' expression", "For expression requires a variable name after 'for'.");
  f->value_var = std::string(Text(Next()));
  if (Peek().type == TokenType::Comma) {
    Next();
    const Token& v2 = Peek();
    if (v2.type != TokenType::Ident) return fail(v2, "Invalid 'for' expression", "For expression requires a value variable name after the comma.");
    // With two names, the first becomes the key variable and the second the value variable. With
    // one name, there is only a value variable.
    f->key_var = f->value_var;
    f->value_var = std::string(Text(Next()));
  }
  if (!IsKeyword(Peek(), "in")) return fail(Peek(), "Invalid 'for' expression", "For expression requires the 'in' keyword after its name declarations.");
  Next();
  f->collection = ParseExpression();
  // When the parse is abandoned, this returns without recovering, as there is nothing left to
  // resync.
  if (abandoned_) return Invalid(R(open));
  quiet = f->collection->kind == ExprKind::Invalid;
  if (Peek().type != TokenType::Colon) return fail(Peek(), "Invalid 'for' expression", "For expression requires a colon after the collection expression.");
  Next();
  if (object) {
    f->key_expr = ParseExpression();
    if (abandoned_) return Invalid(R(open));
    quiet = f->key_expr->kind == ExprKind::Invalid;
    if (Peek().type != TokenType::FatArrow) return fail(Peek(), "Invalid 'for' expression", "For expression in an object requires a '=>' between key and value expressions.");
    Next();
  }
  f->value_expr = ParseExpression();
  if (abandoned_) return Invalid(R(open));
  quiet = f->value_expr->kind == ExprKind::Invalid;
  // "..." groups values by key, and only an object for accepts it. In a tuple for it reaches the
  // close check below, which gives a specific message.
  if (object && Peek().type == TokenType::Ellipsis) {
    Next();
    f->group = true;
  }
  if (IsKeyword(Peek(), "if")) {
    Next();
    f->cond = ParseExpression();
    if (abandoned_) return Invalid(R(open));
    quiet = f->cond->kind == ExprKind::Invalid;
  }
  const Token& close = Peek();
  if (close.type != close_type) {
    if (!object && close.type == TokenType::Ellipsis) {
      return fail(close, "Invalid use of grouping", "Grouping with \"...\" is only valid in an object 'for' expression.");
    }
    return fail(close, "Invalid 'for' expression", base::Sprintf("Expected %s to end the 'for' expression.", TokenName(close_type)));
  }
  Token cl = Next();
  // Even with a proper close, an invalid sub-expression makes the whole for expression Invalid.
  // The close token is consumed first, so the caller continues after it.
  if (quiet) return Invalid(R(open));
  f->range = RangeBetween(R(open), R(cl));
  return Finish(std::move(f));
}

}  // namespace tessaro::hcl::detail
