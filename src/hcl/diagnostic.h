#pragma once
// Diagnostics: the errors and warnings that parsing, evaluation and
// decoding report, each with the source range it is about.

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "hcl/pos.h"

namespace tessaro::hcl {

enum class Severity { Error = 1, Warning = 2 };

/// One problem found in a source file.
struct Diagnostic {
  Severity severity = Severity::Error;
  std::string summary;
  std::string detail;
  /// The construct the problem is about.
  std::optional<Range> subject;
  /// A wider construct around the subject, when it helps to show it.
  std::optional<Range> context;

  /// "file:1,2-5: Summary; Detail" (the range or detail left out when
  /// missing).
  std::string Error() const;
};

/// An ordered list of diagnostics. Past kMaxReported the list keeps only
/// a count: its last entry then says how many more there were ("Too many
/// diagnostics"), while ErrorCount, HasErrors and AsError still count
/// every one.
class Diagnostics {
 public:
  static constexpr size_t kMaxReported = 100;

  /// Adds an error diagnostic.
  void Error(std::string summary, std::string detail, std::optional<Range> subject,
             std::optional<Range> context = std::nullopt);
  void Add(Diagnostic d);
  void Append(const Diagnostics& other);

  /// True when any diagnostic is an error.
  bool HasErrors() const;
  /// The number of error diagnostics, those not kept included.
  size_t ErrorCount() const;

  bool empty() const { return list_.empty(); }
  /// The diagnostics kept, with the line on those left out.
  size_t size() const { return list_.size(); }
  const Diagnostic& operator[](size_t i) const { return list_[i]; }
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }
  /// The number of diagnostics left out of the list.
  size_t Omitted() const { return omitted_; }

  /// The error of the first error diagnostic, followed by ", and N other
  /// diagnostic(s)" when there are more; an empty error when none.
  base::Error AsError() const;

 private:
  std::vector<Diagnostic> list_;
  size_t omitted_ = 0;
  size_t omitted_errors_ = 0;
};

}  // namespace tessaro::hcl
