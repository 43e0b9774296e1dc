/*
 * Collects configuration errors in order and reduces them to one message or one error, where the
 * first error's text speaks for the rest.
 */
#include "vorn/config/diagnostics.h"

#include "base/format.h"

namespace tessaro::vorn {

void Diagnostics::Add(base::Error err) {
  if (err) errors_.push_back(std::move(err));
}

void Diagnostics::Append(const Diagnostics& other) { errors_.insert(errors_.end(), other.begin(), other.end()); }

std::string Diagnostics::Error() const {
  if (errors_.empty()) return "";
  if (errors_.size() == 1) return errors_[0].Message();
  // With three errors whose first reads "bad name", the text is "bad name, and 2 other
  // diagnostic(s)".
  return base::Sprintf("%s, and %d other diagnostic(s)", errors_[0].Message(), errors_.size() - 1);
}

base::Error Diagnostics::AsError() const {
  if (errors_.empty()) return {};
  if (errors_.size() == 1) return errors_[0];
  return base::New(Error());
}

}  // namespace tessaro::vorn
