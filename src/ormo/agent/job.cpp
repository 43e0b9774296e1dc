#include "ormo/agent/job.h"

#include "base/utf8.h"

namespace tessaro::ormo::agent {

Job NewJob(const Server* server) {
  Job j;
  j.Enabled = true;
  j.Owner = "sa";
  j.server = server;
  return j;
}

namespace {

bool equalStep(const JobStep& a, const JobStep& b) {
  return base::EqualFold(a.Name, b.Name) && a.Command == b.Command && a.Database == b.Database &&
         a.Flags == b.Flags && base::EqualFold(a.Subsystem, b.Subsystem) &&
         a.SuccessAction == b.SuccessAction && a.FailureAction == b.FailureAction &&
         a.RetryAttempts == b.RetryAttempts && a.RetryInterval == b.RetryInterval;
}

bool equalSchedule(const JobSchedule& a, const JobSchedule& b) {
  return a.Name == b.Name && a.FreqType == b.FreqType && a.FreqInterval == b.FreqInterval &&
         a.FreqSubdayType == b.FreqSubdayType && a.FreqSubdayInterval == b.FreqSubdayInterval &&
         a.FreqRecurrenceFactor == b.FreqRecurrenceFactor && a.StartDate == b.StartDate &&
         a.EndDate == b.EndDate && a.StartTime == b.StartTime && a.EndTime == b.EndTime;
}

template <class T, class Eq>
bool equalLists(const std::vector<T>& a, const std::vector<T>& b, Eq eq) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!eq(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

bool Job::Equal(const Job& other) const {
  // Login names compare without regard to case like every other server
  // name: "SA" and "sa" are one owner, and recreating the job would lose
  // its history.
  if (!base::EqualFold(Name, other.Name) || Enabled != other.Enabled ||
      !base::EqualFold(Owner, other.Owner) || Description != other.Description ||
      Notify != other.Notify || Operator != other.Operator) {
    return false;
  }
  return equalLists(Steps, other.Steps, equalStep) && equalLists(Schedules, other.Schedules, equalSchedule);
}

}  // namespace tessaro::ormo::agent
