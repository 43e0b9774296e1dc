#pragma once
// What the Agent's procedures refuse in their arguments before they change
// msdb: numbers no int parameter holds, schedules sp_verify_schedule
// refuses, step retries out of range, names holding '%', alerts with a
// negative delay or message id, and job-history limits out of range; and an
// int option of sp_serveroption given as text. Each check answers the
// server's error, or nothing when the value is taken.

#include <optional>
#include <string_view>

#include "sim/model/msdb.h"

namespace tessaro::sim::msdb {

/// A number argument past the int range (the procedures' parameters are
/// int): error 8114.
std::optional<ServerError> IntArguments(const ProcCall& call);

/// A schedule as it is to be stored (freq_*, active_* members): dates
/// before 19900101, an end before the start, an interval the frequency
/// needs that is below 1.
std::optional<ServerError> CheckSchedule(const Json& schedule);

/// A step as it is to be stored: retry_attempts and retry_interval 0..9999.
std::optional<ServerError> CheckStep(const Json& step);

/// A job or operator name given in param: it cannot hold '%'.
std::optional<ServerError> CheckName(std::string_view param, std::string_view name);

/// An alert as it is to be stored: message_id and delay_between_responses
/// not negative.
std::optional<ServerError> CheckAlert(const Json& alert);

/// The Agent's properties as they are to be stored: jobhistory_max_rows -1
/// or at least 1; a jobhistory_max_rows_per_job the call gives from 1 to
/// jobhistory_max_rows (none while that is -1).
std::optional<ServerError> CheckProperties(const Json& properties, bool per_job_given);

/// An int option given as text (a linked server's time-outs): the value,
/// or error 248 when it overflows an int; nothing when it is no number.
std::optional<ServerError> IntText(std::string_view text);

}  // namespace tessaro::sim::msdb
