#pragma once
// The syntax tree of a native-syntax file: bodies of attributes and blocks,
// and the expressions that attributes hold unevaluated.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hcl/pos.h"
#include "hcl/value.h"

namespace tessaro::hcl {

enum class ExprKind {
  Literal,          // a constant value
  Template,         // parts joined into a string
  TemplateWrap,     // a template of a single interpolation: its value unchanged
  TemplateIf,
  TemplateFor,
  ScopeTraversal,   // a variable and the steps after it
  RelativeTraversal,// steps applied to the value of another expression
  Index,            // collection[key] with a computed key
  Splat,            // source.* or source[*] with the steps applied to each item
  AnonSymbol,       // the current item inside a splat
  FunctionCall,
  Conditional,
  Binary,
  Unary,
  Tuple,
  Object,
  For,
  Invalid,          // stands where a syntax error left no expression
};

enum class Op { Or, And, Equal, NotEqual, Less, LessEq, Greater, GreaterEq, Add, Sub, Mul, Div, Mod, Not, Negate };

/// The source form of an operator ("&&", "-").
std::string_view OpText(Op op);

/// One step of a traversal: ".name", "[key]" with a constant key, or the
/// legacy ".0".
struct TraversalStep {
  enum class Type { Attr, Index } type = Type::Attr;
  std::string name;  // Attr
  Value key;         // Index
  Range range;
};

/// An expression node. The concrete node types below derive from it; kind
/// tells which one it is.
struct Expr {
  explicit Expr(ExprKind k) : kind(k) {}
  virtual ~Expr() = default;
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;

  ExprKind kind;
  /// Height of the tree under this node (1 for a leaf), bounded by the
  /// parser so evaluation never recurses without limit.
  int depth = 1;
  Range range;
};

using ExprNode = std::unique_ptr<Expr>;
/// A shared, immutable expression: attributes hand these out so records
/// built from a file may outlive the parse.
using ExprPtr = std::shared_ptr<const Expr>;

struct LiteralExpr : Expr {
  LiteralExpr() : Expr(ExprKind::Literal) {}
  Value value;
};

struct TemplateExpr : Expr {
  TemplateExpr() : Expr(ExprKind::Template) {}
  std::vector<ExprNode> parts;
  bool heredoc = false;
};

struct TemplateWrapExpr : Expr {
  TemplateWrapExpr() : Expr(ExprKind::TemplateWrap) {}
  ExprNode inner;
};

struct TemplateIfExpr : Expr {
  TemplateIfExpr() : Expr(ExprKind::TemplateIf) {}
  ExprNode cond;
  ExprNode then_part;  // a TemplateExpr
  ExprNode else_part;  // a TemplateExpr, or null
};

struct TemplateForExpr : Expr {
  TemplateForExpr() : Expr(ExprKind::TemplateFor) {}
  std::string key_var;  // empty with one variable
  std::string value_var;
  ExprNode collection;
  ExprNode body;  // a TemplateExpr
};

struct ScopeTraversalExpr : Expr {
  ScopeTraversalExpr() : Expr(ExprKind::ScopeTraversal) {}
  std::string root;
  Range root_range;
  std::vector<TraversalStep> steps;
};

struct RelativeTraversalExpr : Expr {
  RelativeTraversalExpr() : Expr(ExprKind::RelativeTraversal) {}
  ExprNode source;
  std::vector<TraversalStep> steps;
};

struct IndexExpr : Expr {
  IndexExpr() : Expr(ExprKind::Index) {}
  ExprNode collection;
  ExprNode key;
  Range bracket_range;
};

struct SplatExpr : Expr {
  SplatExpr() : Expr(ExprKind::Splat) {}
  ExprNode source;
  ExprNode each;  // evaluated per item, with the item as the AnonSymbol
  Range marker_range;
};

struct AnonSymbolExpr : Expr {
  AnonSymbolExpr() : Expr(ExprKind::AnonSymbol) {}
};

struct FunctionCallExpr : Expr {
  FunctionCallExpr() : Expr(ExprKind::FunctionCall) {}
  std::string name;
  Range name_range;
  std::vector<ExprNode> args;
  bool expand_final = false;  // the last argument ended with "..."
};

struct ConditionalExpr : Expr {
  ConditionalExpr() : Expr(ExprKind::Conditional) {}
  ExprNode cond, then_expr, else_expr;
};

struct BinaryExpr : Expr {
  BinaryExpr() : Expr(ExprKind::Binary) {}
  Op op = Op::Add;
  ExprNode lhs, rhs;
};

struct UnaryExpr : Expr {
  UnaryExpr() : Expr(ExprKind::Unary) {}
  Op op = Op::Not;
  ExprNode operand;
};

struct TupleExpr : Expr {
  TupleExpr() : Expr(ExprKind::Tuple) {}
  std::vector<ExprNode> elems;
};

struct ObjectItem {
  ExprNode key;  // a bare name is parsed to a string literal
  ExprNode value;
};

struct ObjectExpr : Expr {
  ObjectExpr() : Expr(ExprKind::Object) {}
  std::vector<ObjectItem> items;
};

struct ForExpr : Expr {
  ForExpr() : Expr(ExprKind::For) {}
  std::string key_var;  // empty with one variable
  std::string value_var;
  ExprNode collection;
  ExprNode key_expr;  // object form only
  ExprNode value_expr;
  ExprNode cond;      // or null
  bool group = false;
  bool object = false;
};

struct InvalidExpr : Expr {
  InvalidExpr() : Expr(ExprKind::Invalid) {}
};

/// Calls fn on every direct child of e.
void ForEachChild(const Expr& e, const std::function<void(const Expr&)>& fn);

/// A constant expression holding v, with the given range.
ExprPtr ConstantExpr(Value v, Range range);

/// The variable references in e (traversals from the outer scope; the
/// variables of for expressions and template for directives are left out).
std::vector<const ScopeTraversalExpr*> Variables(const Expr& e);

/// name = expression
struct Attribute {
  std::string name;
  ExprPtr expr;
  /// The whole definition, name through expression.
  Range range;
  Range name_range;
  Range equals_range;
};

struct Block;

/// The attributes and blocks of a file or a block, in source order.
struct Body {
  std::vector<Attribute> attributes;
  std::vector<Block> blocks;
  /// From the opening to the closing brace (the whole file at top level).
  Range range;
  /// An empty range at the end of the body, where a missing item would go.
  Range end_range;

  /// The attribute of that name, or nullptr.
  const Attribute* Find(std::string_view name) const;
};

/// type "label" label { body }
struct Block {
  std::string type;
  std::vector<std::string> labels;
  Range type_range;
  std::vector<Range> label_ranges;
  Range open_brace_range;
  Range close_brace_range;
  Body body;

  /// The type and labels through the opening brace: what messages point at.
  Range DefRange() const { return RangeBetween(type_range, open_brace_range); }
};

/// A parsed file.
struct File {
  std::string filename;
  Body body;
};

}  // namespace tessaro::hcl
