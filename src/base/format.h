#pragma once
// Printf-style formatting. Sprintf takes fmt's printf verbs (%s %d %-20s
// %.0f %x ...) and Go-style %v (default form), %q (quoted) and %t (truth
// value). Format strings are always program text, never configuration.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

namespace tessaro::base {

/// One operand of Sprintf or Sprint, erased to the few kinds the formatter
/// knows. Built implicitly from texts, numbers, truth values and errors.
class Arg {
 public:
  enum class Kind { Text, Int, Uint, Float, Bool, Char };

  Arg(const char* s) : kind_(Kind::Text), text_(s ? s : "") {}
  Arg(std::string_view s) : kind_(Kind::Text), text_(s) {}
  Arg(const std::string& s) : kind_(Kind::Text), text_(s) {}
  // An error keeps its own copy of the message: Message() builds a new text.
  Arg(const Error& e) : kind_(Kind::Text), error_(true), owned_(e.Message()) {}
  Arg(bool b) : kind_(Kind::Bool), i_(b ? 1 : 0) {}
  Arg(char c) : kind_(Kind::Char), i_(static_cast<unsigned char>(c)) {}
  Arg(char32_t c) : kind_(Kind::Char), i_(static_cast<std::int64_t>(c)) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
  Arg(T v) : kind_(Kind::Int), i_(static_cast<std::int64_t>(v)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char32_t>)
  Arg(T v) : kind_(Kind::Uint), u_(static_cast<std::uint64_t>(v)) {}
  template <std::floating_point T>
  Arg(T v) : kind_(Kind::Float), f_(static_cast<double>(v)) {}
  template <class E>
    requires std::is_enum_v<E>
  Arg(E v) : kind_(Kind::Int), i_(static_cast<std::int64_t>(v)) {}

  Kind kind() const { return kind_; }
  std::string_view text() const { return error_ ? std::string_view(owned_) : text_; }
  /// True for an error operand: its default form is its message, but Sprint
  /// does not count it as a text when placing blanks.
  bool is_error() const { return error_; }
  std::int64_t i() const { return i_; }
  std::uint64_t u() const { return u_; }
  double f() const { return f_; }

 private:
  Kind kind_;
  std::string_view text_;
  bool error_ = false;
  std::string owned_;
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double f_ = 0;
};

/// Formats args by format. Missing operands print "%!v(MISSING)", surplus
/// ones "%!(EXTRA ...)", as Go's formatter does. With formatLineFeeds, the
/// offsets in the result of the line feeds that format itself wrote (not
/// its operands) are appended to it, ascending.
std::string SprintfArgs(std::string_view format, std::initializer_list<Arg> args,
                        std::vector<size_t>* formatLineFeeds = nullptr);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  return SprintfArgs(format, {Arg(args)...});
}

/// Joins the default forms of args, with a blank between two adjacent
/// operands when neither of them is a text.
std::string SprintArgs(std::initializer_list<Arg> args);

template <class... A>
std::string Sprint(const A&... args) {
  return SprintArgs({Arg(args)...});
}

/// A new error whose message is formatted.
template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  return New(Sprintf(format, args...));
}

/// The number with thousands separators: 1234567 -> "1,234,567".
std::string Comma(std::int64_t n);

/// Go's strconv.Quote: double quotes, with \" \\ \n \r \t \a \b \f \v and
/// \xNN, \uNNNN or \UNNNNNNNN for what is not printable or not valid UTF-8.
std::string Quote(std::string_view s);

/// The shortest text that reads back as the same double ("%v" of a float).
std::string FormatFloat(double v);

}  // namespace tessaro::base
