#pragma once
// The "agent_job_schedule" resource type: the one schedule of an existing
// SQL Server Agent job, and the start-time jitter the job block shares.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ormo/agent/date.h"
#include "ormo/agent/frequency.h"
#include "ormo/agent/timeofday.h"
#include "ormo/server.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

/// The attribute rows of "agent_job_schedule".
const AttributeList& agentJobScheduleAttributeRows();

/// A schedule's frequency columns.
struct Frequency {
  std::int64_t type = 0;        // 1 once, 4 daily, 8 weekly
  std::int64_t interval = 0;    // daily 1, weekly the weekday mask
  std::int64_t recurrence = 0;  // weekly 1
};

/// An "agent_job_schedule" resource. The start time before any jitter
/// offset: the offset depends on the jitter name, whose default is the
/// server's.
struct JobScheduleReading : ResourceReading {
  std::string job;
  std::string name;
  ormo::agent::Date startDate = ormo::agent::DateZero;
  bool startDateGiven = false;  // start_date is written
  ormo::agent::Date endDate = ormo::agent::DateMax;
  std::optional<ormo::agent::Time> startTime;
  ormo::agent::Time endTime{235959};
  std::chrono::nanoseconds jitter{0};
  std::optional<std::string> jitterName;  // none: the server's default
  std::optional<Frequency> frequency;     // none: not compared
  ormo::agent::Interval subday{1, 0};
};
JobScheduleReading readAgentJobSchedule(const ResourceBlock& rb, const ParseContext& ctx);

/// A sub-day interval such as 15m, at least 10 seconds: failures "invalid
/// interval: ..." and "minimum subday interval is 10 seconds".
base::Result<ormo::agent::Interval> ReadSubdayInterval(std::string_view text);

/// The one schedule of an existing Agent job ("agent_job_schedule").
ProcessResult processAgentJobSchedule(const JobScheduleReading& want, const HandlerTarget& t);

/// The name a schedule's jitter hashes by default: the server's domain,
/// computer name and instance-only name joined by colons.
std::string defaultJitterName(const ormo::Server& srv);

/// start moved forward by calcJitter(name, jitter), wrapping past
/// midnight (failure wrapped "starttime.add"); unchanged without jitter.
base::Result<ormo::agent::Time> jitteredStart(ormo::agent::Time start, std::string_view name,
                                              std::chrono::nanoseconds jitter);

/// The description of "agent_job_schedule".
TypeDescription agentJobScheduleType();

}  // namespace tessaro::vorn
