/*
 * Formats diagnostics and keeps a list of them with a bound on its length. After kMaxReported
 * entries, Add stores no more of them. It keeps one trailing summary line instead, whose detail
 * and severity follow the ones left out. ErrorCount and AsError add the omitted errors back from
 * their own counters, and Append replays another list, counters included.
 */
#include "hcl/diagnostic.h"

#include "base/format.h"

namespace tessaro::hcl {

std::string Diagnostic::Error() const {
  std::string out;
  // Without a subject the text starts with the summary; an empty detail also drops the "; ".
  if (subject) out = subject->String() + ": ";
  out += summary;
  if (!detail.empty()) out += "; " + detail;
  return out;
}

void Diagnostics::Error(std::string summary, std::string detail, std::optional<Range> subject,
                        std::optional<Range> context) {
  Add(Diagnostic{Severity::Error, std::move(summary), std::move(detail), std::move(subject), std::move(context)});
}

void Diagnostics::Add(Diagnostic d) {
  // Example: the first 100 go straight into list_; the 101st pushes the summary line, giving 101
  // entries, and every later one only updates that line.
  if (omitted_ == 0 && list_.size() < kMaxReported) {
    list_.push_back(std::move(d));
    return;
  }
  if (omitted_ == 0) {
    // The first one left out gives its place to the line on them all.
    list_.push_back(Diagnostic{Severity::Warning, "Too many diagnostics", "", d.subject, std::nullopt});
  }
  ++omitted_;
  // Once any omitted diagnostic is an error, the summary line becomes an error too; ErrorCount
  // skips that line and uses omitted_errors_, so nothing is counted twice.
  if (d.severity == Severity::Error) {
    ++omitted_errors_;
    list_.back().severity = Severity::Error;
  }
  list_.back().detail = base::Sprintf("%d more diagnostic(s) were not reported.", omitted_);
}

void Diagnostics::Append(const Diagnostics& other) {
  // other's summary line is not copied as it stands; it is replayed below once per omitted entry,
  // errors first, so this list's counters grow by the same amounts.
  size_t kept = other.list_.size() - (other.omitted_ ? 1 : 0);
  for (size_t i = 0; i < kept; ++i) Add(other.list_[i]);
  if (other.omitted_ == 0) return;
  // Carry the other list's count of those it left out.
  for (size_t i = 0; i < other.omitted_; ++i) {
    Diagnostic d = other.list_.back();
    d.severity = i < other.omitted_errors_ ? Severity::Error : Severity::Warning;
    Add(std::move(d));
  }
}

bool Diagnostics::HasErrors() const { return ErrorCount() > 0; }

size_t Diagnostics::ErrorCount() const {
  // kept leaves out the summary line, whose severity only shows that some omitted entry was an
  // error.
  size_t kept = list_.size() - (omitted_ ? 1 : 0);
  size_t n = omitted_errors_;
  for (size_t i = 0; i < kept; ++i) n += list_[i].severity == Severity::Error ? 1 : 0;
  return n;
}

base::Error Diagnostics::AsError() const {
  const Diagnostic* first = nullptr;
  size_t kept = list_.size() - (omitted_ ? 1 : 0);
  for (size_t i = 0; i < kept; ++i) {
    if (list_[i].severity == Severity::Error) {
      first = &list_[i];
      break;
    }
  }
  if (!first) {
    if (omitted_errors_ == 0) return {};
    first = &list_.back();
  }
  // Example: 100 kept and 5 omitted give 104 others; a single diagnostic with none omitted gives
  // just its own text.
  size_t others = kept + omitted_ - 1;
  if (others == 0) return base::New(first->Error());
  return base::New(base::Sprintf("%s, and %d other diagnostic(s)", first->Error(), others));
}

}  // namespace tessaro::hcl
