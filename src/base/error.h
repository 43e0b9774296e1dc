#pragma once
// Error values: an empty Error means success; a set one carries a message
// chain built by wrapping ("db.exec: cause"). Sentinels are compared by
// identity through every wrap with Is.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tessaro::base {

/// An error value. Copies share the same node, so a copy of a sentinel is
/// still that sentinel for Is.
class Error {
 public:
  Error() = default;

  /// A new error with the given message.
  static Error New(std::string message);

  /// True when this holds an error.
  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }

  /// The whole chain: "label: label: cause"; empty for no error.
  std::string Message() const;

  /// The chain as the user reads it: without the labels of the steps it
  /// passed through (IsLabel), and without a place ("file:line,column...")
  /// that the next link gives again, more exactly; the last link, the
  /// cause, always stays. Empty for no error.
  std::string Plain() const;

  /// The error this one wraps, or an empty error.
  Error Unwrap() const;

  /// The text of this link alone, without what it wraps.
  const std::string& Text() const;

  friend Error Wrap(std::string_view label, const Error& cause);
  friend Error WrapAs(const Error& kind, const Error& cause);
  friend bool Is(const Error& err, const Error& target);

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Node> cause;
    std::shared_ptr<const Node> kind;  // the sentinel this link stands for (WrapAs)
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

/// A new error with the given message (never a format string).
Error New(std::string message);

/// True for the label of a step: one word that starts with a lower-case
/// letter and holds only letters, digits, dots, dashes and underscores
/// ("db.exec", "add-s.execute", "parseTargets").
bool IsLabel(std::string_view text);

/// Wraps cause with a label: the message reads "label: cause". Wrapping an
/// empty error gives an empty error. An empty label adds nothing but keeps
/// the chain.
Error Wrap(std::string_view label, const Error& cause);

/// Wraps cause with the text of the sentinel kind as its label, so that
/// Is(result, kind) holds while the cause stays in the chain: the message
/// reads "kind: cause". Wrapping an empty error gives an empty error.
Error WrapAs(const Error& kind, const Error& cause);

/// True when target is err itself or any error err wraps (or stands for,
/// through WrapAs).
bool Is(const Error& err, const Error& target);

/// A fallible result: a value or an error.
template <class T>
using Result = std::expected<T, Error>;

/// Shorthand for returning an error from a function giving Result<T>.
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }

/// A value given back together with an error, for operations that return a
/// partly filled value beside their failure.
template <class T>
struct WithError {
  T value{};
  Error err;
};

}  // namespace tessaro::base
