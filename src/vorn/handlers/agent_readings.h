#pragma once
// The readings of the Agent resources: each resource's configuration as its
// handler sends it, read in one step that needs no server, with every fault
// the configuration alone decides. The handler takes its reading first,
// fails with the first fault, and uses nothing but the reading after it;
// the check before sending runs the same readings.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/agent/date.h"
#include "ormo/agent/frequency.h"
#include "ormo/agent/notify.h"
#include "ormo/agent/stepaction.h"
#include "ormo/agent/timeofday.h"
#include "vorn/parse_context.h"
#include "vorn/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

/// The history limits of the "agent" resource.
struct AgentReading : ResourceReading {
  std::optional<std::int64_t> maxHistory;     // -1: no limit
  std::optional<std::int64_t> maxJobHistory;  // per job
};
AgentReading readAgent(const ResourceBlock& rb, const ParseContext& ctx);

/// An "agent_job" resource's header.
struct AgentJobReading : ResourceReading {
  std::string name;
  std::optional<std::string> owner;
  std::optional<ormo::agent::Level> notify;
  std::optional<std::string> op;  // the operator e-mailed
  std::optional<bool> enabled;
};
AgentJobReading readAgentJob(const ResourceBlock& rb, const ParseContext& ctx);

/// An "agent_job_step" resource.
struct JobStepReading : ResourceReading {
  std::string job;
  std::int64_t id = 0;
  std::optional<std::string> name, database, subsystem;
  std::optional<ormo::agent::StepAction> onSuccess, onFailure;
  std::optional<std::string> command;  // in its normal form (fixCommand)
  std::optional<bool> captureOutput;
  std::optional<std::int64_t> retryAttempts, retryInterval;
};
JobStepReading readAgentJobStep(const ResourceBlock& rb, const ParseContext& ctx);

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
  ormo::agent::Date endDate = ormo::agent::DateMax;
  std::optional<ormo::agent::Time> startTime;
  ormo::agent::Time endTime{235959};
  std::chrono::nanoseconds jitter{0};
  std::optional<std::string> jitterName;  // none: the server's default
  std::optional<Frequency> frequency;     // none: not compared
  ormo::agent::Interval subday{1, 0};
};
JobScheduleReading readAgentJobSchedule(const ResourceBlock& rb, const ParseContext& ctx);

/// An "agent_alert" resource.
struct AlertReading : ResourceReading {
  std::string name;
  std::int64_t messageID = 0, severity = 0;
  std::optional<bool> enabled;
  std::optional<std::int64_t> delaySeconds;  // whole seconds
  std::string notificationMessage;           // empty clears the alert's
  std::optional<std::string> jobName;
  std::optional<bool> includeEventDescription;
  std::optional<std::vector<std::string>> emailOperators;  // sorted by bytes
};
AlertReading readAgentAlert(const ResourceBlock& rb, const ParseContext& ctx);

/// An "agent_operator" resource.
struct OperatorReading : ResourceReading {
  std::string name;
  std::string email;  // empty for ensure absent
};
OperatorReading readAgentOperator(const ResourceBlock& rb, const ParseContext& ctx);

/// A sub-day interval such as 15m, at least 10 seconds: failures "invalid
/// interval: ..." and "minimum subday interval is 10 seconds".
base::Result<ormo::agent::Interval> ReadSubdayInterval(std::string_view text);

/// The code the schedule's frequency set gives a word (1 once, 4 daily, 8
/// weekly); none outside the set.
std::optional<std::int64_t> FrequencyType(std::string_view word);

}  // namespace tessaro::vorn
