#include "ormo/agent/schedule.h"

#include "base/format.h"
#include "ormo/agent/frequency.h"
#include "ormo/quote.h"

namespace tessaro::ormo::agent {

JobSchedule NewJobSchedule(const Server* server) {
  JobSchedule s;
  s.Owner = "sa";
  s.StartDate = Date{20200720};
  s.EndDate = DateMax;
  s.StartTime = Time{0};
  s.EndTime = Time{235959};
  s.server = server;
  return s;
}

namespace {

// Applies a sub-day interval such as 15m to the schedule; no interval
// leaves the fields as they are.
base::Error applyInterval(JobSchedule& s, const std::optional<std::string>& interval) {
  if (!interval) return {};
  auto parsed = ParseInterval(*interval);
  if (!parsed) return parsed.error();
  s.FreqSubdayType = parsed->unit;
  s.FreqSubdayInterval = parsed->count;
  return {};
}

}  // namespace

base::Error JobSchedule::SetFrequency(const std::optional<std::string>& frequency,
                                      const std::optional<std::string>& interval,
                                      const std::optional<std::vector<std::string>>& days) {
  if (!frequency) return base::New("frequency is required");
  if (*frequency == "once") {
    FreqType = 1;
    return {};
  }
  if (*frequency == "daily") {
    FreqType = 4;
    FreqInterval = 1;
    FreqSubdayType = 1;
    FreqSubdayInterval = 0;
    return applyInterval(*this, interval);
  }
  if (*frequency == "weekly") {
    FreqType = 8;
    FreqSubdayType = 1;
    FreqSubdayInterval = 0;
    FreqRecurrenceFactor = 1;
    if (!days) return base::New("days is required for weekly schedules");
    auto mask = ParseDays(*days);
    FreqInterval = mask.value;
    if (mask.err) return mask.err;
    return applyInterval(*this, interval);
  }
  return base::Errorf("unknown frequency: %s; want once, daily, or weekly", *frequency);
}

base::Result<std::string> JobSchedule::MakeAddStatement() const {
  auto job = QuoteString(Job);
  if (!job) return base::Fail(base::Wrap("makeaddstatement", job.error()));
  auto name = QuoteString(Name);
  if (!name) return base::Fail(base::Wrap("makeaddstatement", name.error()));
  std::string out = "dbo.sp_add_jobschedule";
  out += base::Sprintf(" @job_name=%s", *job);
  out += base::Sprintf(", @name=%s", *name);
  if (FreqType != 0) out += base::Sprintf(", @freq_type=%d", FreqType);
  out += base::Sprintf(", @freq_interval=%d", FreqInterval);
  out += base::Sprintf(", @freq_subday_type=%d", FreqSubdayType);
  if (FreqSubdayInterval != 0) out += base::Sprintf(", @freq_subday_interval=%d", FreqSubdayInterval);
  if (FreqRecurrenceFactor != 0) out += base::Sprintf(", @freq_recurrence_factor=%d", FreqRecurrenceFactor);
  out += base::Sprintf(", @active_start_date=%d", StartDate.value);
  out += base::Sprintf(", @active_end_date=%d", EndDate.value);
  out += base::Sprintf(", @active_start_time=%d", StartTime.value);
  out += base::Sprintf(", @active_end_time=%d", EndTime.value);
  return out;
}

}  // namespace tessaro::ormo::agent
