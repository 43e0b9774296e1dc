/*
 * Parses configuration bodies from a TokenStream. ParseBody loops over arguments and blocks,
 * ParseBlock recurses into nested bodies, and shared helpers give lookahead that can skip line
 * breaks, error reporting that falls silent once parsing is abandoned, a nesting limit, and
 * recovery by skipping to a newline or a closing token. ParseFile and ParseExpression are the
 * public entry points. Both go through parseWith, which collects lexer and parser diagnostics
 * separately and appends the lexer's first. Parsed expressions are stored in one shared deque, and
 * attributes hold pointers into it.
 */
#include "hcl/parser.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "base/format.h"
#include "hcl/lexer.h"
#include "hcl/parser_impl.h"

namespace tessaro::hcl {
namespace detail {

Parser::Parser(const SourceMap& map, TokenStream& tokens, Diagnostics& diags, const ParseOptions& options)
    : map_(map), tokens_(tokens), diags_(diags), options_(options) {}

// Never moves pos_. Newline tokens are skipped only while NewlinesIgnored() is true, so inside a
// body they reach the caller.
size_t Parser::PeekIndex() {
  size_t j = pos_;
  if (NewlinesIgnored()) {
    while (tokens_[j].type == TokenType::Newline) ++j;
  }
  return j;
}

const Token& Parser::Peek() { return tokens_[PeekIndex()]; }

// Never moves past EOF, so calling Next repeatedly at the end keeps returning the EOF token.
const Token& Parser::Next() {
  size_t j = PeekIndex();
  pos_ = tokens_[j].type == TokenType::EOF_ ? j : j + 1;
  return tokens_[j];
}

// Once parsing is abandoned, no further parser error is recorded.
void Parser::Error(std::string summary, std::string detail, const Range& subject) {
  if (abandoned_) return;
  diags_.Error(std::move(summary), std::move(detail), subject);
}

void Parser::Unexpected(const Token& t, std::string summary, std::string detail) {
  // Stays silent when Reported(t) is true for the token.
  if (!Reported(t)) Error(std::move(summary), std::move(detail), R(t));
}

// Created on the first call. Each returned pointer shares ownership of the whole deque while
// pointing at one node, and push_back on a deque leaves earlier elements in place.
ExprPtr Parser::Share(ExprNode e) {
  if (!exprs_) exprs_ = std::make_shared<std::deque<ExprNode>>();
  exprs_->push_back(std::move(e));
  return ExprPtr(exprs_, exprs_->back().get());
}

// nesting_ is incremented even when the limit is passed. At the limit, or after abandonment, the
// caller gets false and must stop descending.
bool Parser::Enter(const Range* at) {
  ++nesting_;
  if (nesting_ <= kMaxNesting) return !abandoned_;
  TooDeep(at ? *at : R(PeekRaw()));
  return false;
}

// The error is recorded before abandoned_ is set, so this message itself gets through. Jumping
// pos_ to the end makes every enclosing loop see EOF and unwind.
void Parser::TooDeep(const Range& at) {
  if (abandoned_) return;
  Error("Nesting too deep",
        base::Sprintf("Brackets, blocks, template directives and expressions may be nested at most %d deep; each "
                      "operator of a chain counts as one level.",
                      kMaxNesting),
        at);
  abandoned_ = true;
  pos_ = tokens_.SkipToEnd();
}

namespace {

// Gives +1 for tokens that open a nested region and -1 for those that close one, template
// sequences included. Recovery uses this to skip whole bracketed runs.
int openDelta(TokenType t) {
  switch (t) {
    case TokenType::OBrace: case TokenType::OBrack: case TokenType::OParen: case TokenType::OQuote:
    case TokenType::OHeredoc: case TokenType::TemplateInterp: case TokenType::TemplateControl:
      return 1;
    case TokenType::CBrace: case TokenType::CBrack: case TokenType::CParen: case TokenType::CQuote:
    case TokenType::CHeredoc: case TokenType::TemplateSeqEnd:
      return -1;
    default:
      return 0;
  }
}

}  // namespace

// Consumes tokens up to and including a Newline at depth 0. It stops without consuming at an
// unmatched "}", which belongs to the enclosing body, or at EOF. Skipping "f(1,\n2) x\n" passes
// the inner line break at depth 1 and stops after the final one.
void Parser::RecoverToNewline() {
  int depth = 0;
  while (true) {
    const Token& t = PeekRaw();
    if (t.type == TokenType::EOF_) return;
    if (depth == 0 && t.type == TokenType::CBrace) return;
    if (depth == 0 && t.type == TokenType::Newline) {
      ++pos_;
      return;
    }
    depth += openDelta(t.type);
    // A stray closer at depth 0 would otherwise drive depth negative and hide the next real
    // stopping point.
    if (depth < 0) depth = 0;
    ++pos_;
  }
}

void Parser::RecoverTo(TokenType close) {
  int depth = 0;
  while (true) {
    const Token& t = PeekRaw();
    if (t.type == TokenType::EOF_) return;
    // This check comes before the brace check below, so when close is CBrace the "}" is consumed.
    // When close is TemplateSeqEnd, a nested "${" raises the depth so that its own "}" does not
    // end the skip.
    if (depth == 0 && t.type == close) {
      ++pos_;
      return;
    }
    // A closing brace that no opener explains ends the enclosing block.
    if (depth == 0 && t.type == TokenType::CBrace) return;
    depth += openDelta(t.type);
    if (depth < 0) depth = 0;
    ++pos_;
  }
}

namespace {

// The number of lines that start with a letter and end with "{", which is
// how the blocks of a file begin, at most one per 48 bytes: sizes the list
// of a file's blocks once instead of growing it many times over.
size_t blockEstimate(std::string_view src) {
  // Only lines whose first column is a letter are counted, so indented nested blocks are left out.
  // For example, a 4800-byte file with 300 such lines gives min(300, 100) = 100.
  size_t n = 0;
  for (size_t i = 0; i < src.size();) {
    size_t end = src.find('\n', i);
    if (end == std::string_view::npos) end = src.size();
    char c = src[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // An empty line begins with '\n', so the letter check above already excludes the case where
      // end - 1 would fall before i.
      size_t last = src.find_last_not_of(" \t\r", end - 1);
      n += last != std::string_view::npos && last >= i && src[last] == '{' ? 1 : 0;
    }
    i = end + 1;
  }
  return std::min(n, src.size() / 48);
}

}  // namespace

// Used for the file (top_level) and for each multi-line block body. A nested body returns at an
// unconsumed "}" for CloseBlock to take; at top level a "}" is reported and skipped. seen holds
// the names set in this body only, so the same argument name may appear in different blocks.
Body Parser::ParseBody(bool top_level) {
  Body body;
  if (top_level) body.blocks.reserve(blockEstimate(map_.src()));
  NewlineScope lines(*this, true);
  std::map<std::string, size_t> seen;
  while (true) {
    // Between the items of a file no token before this one is needed again.
    if (top_level) tokens_.DropBefore(pos_);
    const Token& t = Peek();
    if (t.type == TokenType::EOF_) break;
    if (t.type == TokenType::Newline) {
      Next();
      continue;
    }
    if (t.type == TokenType::CBrace) {
      if (!top_level) break;
      Error("Argument or block definition required", "An argument or block definition is required here.", R(t));
      Next();
      continue;
    }
    if (t.type != TokenType::Ident) {
      Unexpected(t, "Argument or block definition required", "An argument or block definition is required here.");
      RecoverToNewline();
      continue;
    }
    // Only an item that added an attribute needs the duplicate check; blocks are never checked.
    size_t before = body.attributes.size();
    ParseBodyItem(body, false);
    if (body.attributes.size() > before) CheckRedefined(body, seen);
  }
  // A block's attributes are kept for as long as the file: no spare room.
  if (!top_level && body.attributes.capacity() - body.attributes.size() >= 2) body.attributes.shrink_to_fit();
  return body;
}

// The first definition wins. The later duplicate is reported at its name, pointing at the first
// one's range, and is then removed. "a = 1" followed by "a = 2" keeps only a = 1.
void Parser::CheckRedefined(Body& body, std::map<std::string, size_t>& seen) {
  const Attribute& a = body.attributes.back();
  auto [it, fresh] = seen.emplace(a.name, body.attributes.size() - 1);
  if (fresh) return;
  Error("Attribute redefined",
        base::Sprintf("The argument %q was already set at %s. Each argument may be set only once.", a.name,
                      body.attributes[it->second].range.String()),
        a.name_range);
  body.attributes.pop_back();
}

// After an attribute or a block: a line break or the end of the file.
void Parser::EndOfItem() {
  const Token& t = Peek();
  if (t.type == TokenType::Newline) {
    Next();
    return;
  }
  if (t.type == TokenType::EOF_) return;
  Unexpected(t, "Missing newline after argument", "An argument definition must end with a newline.");
  RecoverToNewline();
}

// The caller has checked that the name is an identifier. With one_line set, no line ending is
// checked here, because the enclosing single-line block must find its "}".
void Parser::ParseBodyItem(Body& body, bool one_line) {
  const Token name = Next();
  const Token& t = Peek();
  if (t.type == TokenType::Equal) {
    Token eq = Next();
    ExprNode e = ParseExpression();
    Attribute a;
    a.name = std::string(Text(name));
    a.name_range = R(name);
    a.equals_range = R(eq);
    // The attribute's range runs from the name to the end of the expression, even when the
    // expression is Invalid.
    a.range = RangeBetween(a.name_range, e->range);
    bool invalid = e->kind == ExprKind::Invalid;
    a.expr = Share(std::move(e));
    body.attributes.push_back(std::move(a));
    if (invalid) {
      // The expression's error is reported; skip the rest of the line.
      if (!one_line) RecoverToNewline();
      return;
    }
    if (!one_line) EndOfItem();
    return;
  }
  // A label (bare or quoted) or "{" after the name means a block.
  if (t.type == TokenType::OQuote || t.type == TokenType::Ident || t.type == TokenType::OBrace) {
    ParseBlock(body, name, one_line);
    return;
  }
  NotAnItem(name, t);
}

// True for a token that starts a value and never a block: the value of an
// argument whose "=" is missing ("value 50", "days [\"M\"]").
static bool startsValueOnly(TokenType t) {
  switch (t) {
    case TokenType::NumberLit:
    case TokenType::OBrack:
    case TokenType::OParen:
    case TokenType::OHeredoc:
    case TokenType::Minus:
    case TokenType::Bang:
      return true;
    default:
      return false;
  }
}

void Parser::NotAnItem(const Token& name, const Token& t) {
  if (!Reported(t) && startsValueOnly(t.type)) {
    Error("Missing equals sign",
          base::Sprintf("An equals sign \"=\" is missing between the argument name %q and its value.", Text(name)),
          RangeBetween(R(name), R(t)));
  } else if (!Reported(t)) {
    // A line break or EOF straight after the name gets the longer hint about "=".
    std::string detail = t.type == TokenType::Newline || t.type == TokenType::EOF_
                             ? "An argument or block definition is required here. To set an argument, use the "
                               "equals sign \"=\" to introduce the argument value."
                             : "An argument or block definition is required here.";
    Error("Argument or block definition required", detail, RangeBetween(R(name), R(t)));
  }
  RecoverToNewline();
}

// Joins the unescaped pieces of a quoted label. A template sequence is reported and skipped; after
// such an error the label text is empty, but range still spans the whole label. Any other token
// ends the label and is left unconsumed.
std::string Parser::ParseLabel(const Token& open, Range& range) {
  std::string text;
  size_t end = open.end;
  bool ok = true;
  while (true) {
    const Token& t = PeekRaw();
    if (t.type == TokenType::QuotedLit) {
      text += Unescape(t, true);
      end = t.end;
      ++pos_;
      continue;
    }
    if (t.type == TokenType::CQuote) {
      end = t.end;
      ++pos_;
      break;
    }
    if (t.type == TokenType::TemplateInterp || t.type == TokenType::TemplateControl) {
      Error("Invalid block label", "Template sequences are not allowed in a block label.", R(t));
      ok = false;
      ++pos_;
      RecoverTo(TokenType::TemplateSeqEnd);
      continue;
    }
    // Unterminated: the lexer reported it.
    break;
  }
  range = R(open.start, end);
  return ok ? text : std::string();
}

// The frames on the path of nested blocks are kept small: what does not
// recurse sits in helpers of its own.
bool Parser::ParseBlock(Body& body, const Token& type_tok, bool one_line) {
  NestScope nest(*this);
  // The block is then not added to body at all, unlike the later failures, which FinishBlock still
  // records.
  if (!nest.ok) return false;
  Block block;
  if (!ParseBlockHead(block, type_tok)) return false;
  bool ok;
  if (Peek().type == TokenType::Newline) {
    // A block of many lines.
    Next();
    block.body = ParseBody(false);
    ok = CloseBlock(block);
  } else {
    ok = ParseBlockLine(block);
  }
  FinishBlock(body, block, ok, one_line);
  return ok;
}

// Labels may mix bare identifiers and quoted strings in any order. Room is reserved only before
// the first label.
bool Parser::ParseBlockHead(Block& block, const Token& type_tok) {
  block.type = std::string(Text(type_tok));
  block.type_range = R(type_tok);
  while (true) {
    const Token& t = Peek();
    if ((t.type == TokenType::Ident || t.type == TokenType::OQuote) && block.labels.empty()) {
      // Most blocks have one or two labels.
      block.labels.reserve(2);
      block.label_ranges.reserve(2);
    }
    if (t.type == TokenType::Ident) {
      Token l = Next();
      block.labels.emplace_back(Text(l));
      block.label_ranges.push_back(R(l));
      continue;
    }
    if (t.type == TokenType::OQuote) {
      Token open = Next();
      Range r;
      block.labels.push_back(ParseLabel(open, r));
      block.label_ranges.push_back(r);
      continue;
    }
    break;
  }
  const Token& ob = Peek();
  if (ob.type != TokenType::OBrace) {
    Unexpected(ob, "Invalid block definition",
               "Either a quoted string block label or an opening brace (\"{\") is expected here.");
    RecoverToNewline();
    return false;
  }
  Token open = Next();
  block.open_brace_range = R(open);
  return true;
}

// ParseBody(false) returns only at "}" or EOF, so anything else here is EOF. The close range is
// still set, so the body range built in FinishBlock stays well formed.
bool Parser::CloseBlock(Block& block) {
  const Token& cb = Peek();
  if (cb.type != TokenType::CBrace) {
    Error("Unclosed configuration block",
          "There is no closing brace for this block before the end of the file. This may be caused by "
          "incorrect brace nesting elsewhere in this file.",
          block.open_brace_range);
    block.close_brace_range = R(cb);
    return false;
  }
  block.close_brace_range = R(Next());
  return true;
}

// A block whose body starts on the line of its opening brace: empty, or
// one attribute.
bool Parser::ParseBlockLine(Block& block) {
  const Token& first = Peek();
  bool ok = true;
  if (first.type == TokenType::CBrace) {
    block.close_brace_range = R(Next());
  } else if (first.type == TokenType::Ident) {
    // A block on one line holds at most one attribute.
    NewlineScope lines(*this, true);
    Body inner;
    ParseBodyItem(inner, true);
    // ParseBodyItem can parse a block here. Only the first nested block is reported.
    if (!inner.blocks.empty()) {
      Error("Invalid single-line block definition",
            "A single-line block definition cannot contain another block definition.", inner.blocks[0].DefRange());
      ok = false;
    }
    block.body = std::move(inner);
    if (ok) {
      const Token& cb = Peek();
      if (cb.type == TokenType::CBrace) {
        block.close_brace_range = R(Next());
      } else {
        if (cb.type == TokenType::Newline) {
          Error("Invalid single-line block definition",
                "The closing brace for a single-line block definition must be on the same line as the opening "
                "brace.",
                R(cb));
        } else if (cb.type == TokenType::EOF_) {
          Error("Unclosed configuration block", "There is no closing brace for this block before the end of the file.",
                block.open_brace_range);
        } else {
          Unexpected(cb, "Invalid single-line block definition",
                     "Only one argument is allowed in a single-line block definition.");
        }
        ok = false;
      }
    }
    // Every failure inside the braces skips to and past the block's "}".
    if (!ok) RecoverTo(TokenType::CBrace);
  } else if (first.type == TokenType::EOF_) {
    Error("Unclosed configuration block", "There is no closing brace for this block before the end of the file.",
          block.open_brace_range);
    ok = false;
  } else {
    Unexpected(first, "Argument or block definition required", "An argument or block definition is required here.");
    RecoverTo(TokenType::CBrace);
    ok = false;
  }
  return ok;
}

void Parser::FinishBlock(Body& body, Block& block, bool ok, bool one_line) {
  // body.range spans both braces. end_range is the empty range at the start of "}".
  block.body.range = RangeBetween(block.open_brace_range, block.close_brace_range);
  block.body.end_range = Range{map_.filename(), block.close_brace_range.start, block.close_brace_range.start};
  // The block is recorded even when ok is false, so later passes still see what was parsed.
  body.blocks.push_back(std::move(block));
  // A single-line block nested in another leaves its line ending to the enclosing item. A failed
  // block has already recovered.
  if (ok && !one_line) {
    const Token& t = Peek();
    if (t.type == TokenType::Newline) {
      Next();
    } else if (t.type != TokenType::EOF_) {
      Unexpected(t, "Missing newline after block definition", "A block definition must end with a newline.");
      RecoverToNewline();
    }
  }
}

}  // namespace detail

namespace {

// Lexes and parses src with parse, giving the lexer's diagnostics first and
// then the parser's, as if the whole file had been lexed first.
template <class F>
auto parseWith(std::string_view src, const std::string& filename, Diagnostics& diags, const ParseOptions& options,
               size_t start, F&& parse) {
  SourceMap map(src, filename);
  Diagnostics lexed, parsed;
  TokenSource source(map, start, lexed, options.backslashes);
  detail::TokenStream tokens(source);
  detail::Parser p(map, tokens, parsed, options);
  auto out = parse(map, p);
  // Running the lexer to the end means its diagnostics cover the whole source even when parsing
  // stopped early.
  tokens.SkipToEnd();
  diags.Append(lexed);
  diags.Append(parsed);
  return out;
}

}  // namespace

File ParseFile(std::string_view src, const std::string& filename, Diagnostics& diags, const ParseOptions& options) {
  // The check runs before lexing, and an oversized source yields a File with an empty body.
  if (src.size() > UINT32_MAX) {
    diags.Error("File too large", "A configuration file may be at most 4 GiB.", Range{filename, {}, {}});
    return File{filename, {}};
  }
  // A leading UTF-8 byte order mark is skipped. Lexing then starts at offset 3, and the body range
  // begins after the mark.
  size_t start = src.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  return parseWith(src, filename, diags, options, start, [&](const SourceMap& map, detail::Parser& p) {
    File f;
    f.filename = filename;
    f.body = p.ParseBody(true);
    f.body.range = map.Span(start, src.size());
    f.body.end_range = map.Span(src.size(), src.size());
    return f;
  });
}

// Parses a single expression. Anything left after it, other than a line break or the end, is
// reported through ReportExtra.
ExprPtr ParseExpression(std::string_view src, const std::string& filename, Diagnostics& diags,
                        const ParseOptions& options) {
  return parseWith(src, filename, diags, options, 0, [&](const SourceMap& map, detail::Parser& p) {
    ExprNode e = p.ParseExpression();
    const Token& t = p.Peek();
    if (t.type != TokenType::EOF_ && t.type != TokenType::Newline) {
      p.ReportExtra(map.Span(t.start, t.end));
    }
    return ExprPtr(std::move(e));
  });
}

}  // namespace tessaro::hcl
