#include "hcl/diagnostic.h"

#include "base/format.h"

namespace tessaro::hcl {

std::string Diagnostic::Error() const {
  std::string out;
  if (subject) out = subject->String() + ": ";
  out += summary;
  if (!detail.empty()) out += "; " + detail;
  return out;
}

void Diagnostics::Error(std::string summary, std::string detail, std::optional<Range> subject,
                        std::optional<Range> context) {
  list_.push_back(Diagnostic{Severity::Error, std::move(summary), std::move(detail), std::move(subject),
                             std::move(context)});
}

void Diagnostics::Append(const Diagnostics& other) { list_.insert(list_.end(), other.begin(), other.end()); }

bool Diagnostics::HasErrors() const { return ErrorCount() > 0; }

size_t Diagnostics::ErrorCount() const {
  size_t n = 0;
  for (const auto& d : list_) n += d.severity == Severity::Error ? 1 : 0;
  return n;
}

base::Error Diagnostics::AsError() const {
  const Diagnostic* first = nullptr;
  for (const auto& d : list_) {
    if (d.severity == Severity::Error) {
      first = &d;
      break;
    }
  }
  if (!first) return {};
  size_t others = list_.size() - 1;
  if (others == 0) return base::New(first->Error());
  return base::New(base::Sprintf("%s, and %d other diagnostic(s)", first->Error(), others));
}

}  // namespace tessaro::hcl
