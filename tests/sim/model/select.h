#pragma once
// The simple SELECT the simulator evaluates itself, for the queries a user
// types by hand: constants and a few functions, or columns of one catalog
// view with a WHERE of comparisons joined by AND and an ORDER BY.
//
//   SELECT item [, item ...] [FROM sys.view | [sys].[view]]
//     [WHERE column op value [AND ...]] [ORDER BY key [ASC | DESC] [, ...]]
//
// An item is *, a column, an integer, 'text', N'text', NULL, @@NAME or
// NAME(...) with literal arguments, optionally followed by [AS] alias. op is
// =, <>, != or LIKE; value is an integer or a text literal. A key is a
// column, an alias of the select list or a position (1 for the first
// item). Anything else does not parse, so the statement stays unrecognised.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/value.h"

namespace tessaro::sim::select {

/// One expression of the select list.
struct Expr {
  enum class Kind { Literal, Column, Variable, Function } kind = Kind::Literal;
  Value literal;             // Literal: Int, Text or Null
  bool unicode = false;      // Literal: N'...'
  std::string name;          // Column, Variable (without @@) or Function, as written
  std::vector<Value> args;   // Function: literal arguments
};

/// One item of the select list.
struct Item {
  bool star = false;
  Expr expr;
  std::string alias;  // empty when none was given
};

/// One comparison of the WHERE clause.
struct Condition {
  enum class Op { Equal, NotEqual, Like } op = Op::Equal;
  std::string column;
  Value value;  // Int or Text
};

/// One key of the ORDER BY clause.
struct Key {
  std::string name;   // a column or alias; empty for a position
  int position = 0;   // 1-based, when name is empty
  bool descending = false;
};

/// A parsed statement.
struct Statement {
  std::vector<Item> items;
  std::string view;  // "databases" for sys.databases; empty without FROM
  std::vector<Condition> where;
  std::vector<Key> order;
};

/// The statement, or nothing when it is not of the form above.
std::optional<Statement> Parse(std::string_view sql);

/// True when text matches the LIKE pattern (% any run, _ one character,
/// [abc] / [a-c] / [^a] one of a set), without regard to case.
bool Like(std::string_view text, std::string_view pattern);

}  // namespace tessaro::sim::select
