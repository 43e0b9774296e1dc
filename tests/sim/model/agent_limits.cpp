/*
 * Checks the values an Agent procedure is about to store and returns the server's error, or
 * nothing when the value is accepted. Each check is independent and reads only its own argument.
 * The private helpers shared by the checks do three jobs: they read integer members with a
 * fallback, they build the two reused error messages, and they test a number against the int
 * range.
 */
#include "sim/model/agent_limits.h"

#include <cstdint>
#include <limits>

#include "base/format.h"

namespace tessaro::sim::msdb {
namespace {

// These bounds are held as 64-bit values, so comparing them with the 64-bit numbers read from JSON
// cannot overflow.
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();

// A missing member, or one that is not an integer (a string or a float), yields the fallback, so a
// check sees the same value whether the member was absent or malformed.
std::int64_t number(const Json& o, const char* key, std::int64_t fallback = 0) {
  auto it = o.find(key);
  return it == o.end() || !it->is_number_integer() ? fallback : it->get<std::int64_t>();
}

ServerError invalid(std::string_view param, std::string_view valid) {
  return {14266, base::Sprintf("The specified '%s' is invalid (valid values are: %s).", param, valid)};
}

ServerError badSchedule(std::string_view reason) {
  return {14278, base::Sprintf("The schedule for this job is invalid (reason: %s).", reason)};
}

// Only Number values are tested; other kinds always pass here.
bool outsideInt(const ProcValue& v) {
  return v.kind == ProcValue::Kind::Number && (v.number > kIntMax || v.number < kIntMin);
}

}  // namespace

std::optional<ServerError> IntArguments(const ProcCall& call) {
  bool past = false;
  // The two loops do not stop early, so every named and positional argument is examined. A single
  // out-of-range value anywhere is enough to give 8114.
  for (const auto& [name, v] : call.args) past = past || outsideInt(v);
  for (const auto& v : call.positional) past = past || outsideInt(v);
  if (past) return ServerError{8114, "Error converting data type numeric to int."};
  return std::nullopt;
}

std::optional<ServerError> CheckSchedule(const Json& s) {
  // An absent end date reads as 99991231, the top of the range. An absent start date reads as 0
  // and so fails the range test below. Dates are compared as yyyymmdd integers, which keeps
  // calendar order.
  std::int64_t start = number(s, "active_start_date"), end = number(s, "active_end_date", 99991231);
  for (auto [param, date] : {std::pair{"@active_start_date", start}, std::pair{"@active_end_date", end}})
    if (date < 19900101 || date > 99991231) return invalid(param, "19900101..99991231");
  if (end < start) return ServerError{14288, "@active_end_date cannot be before @active_start_date."};
  std::int64_t type = number(s, "freq_type", 1), interval = number(s, "freq_interval");
  if (type == 4 && interval < 1) return badSchedule("@freq_interval must be at least 1 for a daily job.");
  // The limit of 127 is the seven day bits 1+2+4+...+64 all set.
  if (type == 8 && (interval < 1 || interval > 127))
    return badSchedule(
        "@freq_interval must be a valid day of the week bitmask [Sunday = 1 .. Saturday = 64] for a weekly job.");
  if (type == 16 && (interval < 1 || interval > 31))
    return badSchedule("@freq_interval must be between 1 and 31 for a monthly job.");
  if (type == 32 && (interval < 1 || interval > 10))
    return badSchedule("@freq_interval must be between 1 and 10 (1 = Sunday .. 7 = Saturday, 8 = Day, 9 = Weekday, "
                       "10 = Weekend-day) for a monthly-relative job.");
  // The recurrence factor is checked only for weekly, monthly and monthly-relative schedules. For
  // those three, an absent factor reads as 0 and is refused.
  if ((type == 8 || type == 16 || type == 32) && number(s, "freq_recurrence_factor") < 1)
    return badSchedule("@freq_recurrence_factor must be at least 1.");
  std::int64_t subday = number(s, "freq_subday_type");
  bool recurring = type == 4 || type == 8 || type == 16 || type == 32;
  // Subday types 2, 4 and 8 need an interval of at least 1. Any other subday type, or a
  // non-recurring frequency type, skips this check.
  if (recurring && (subday == 2 || subday == 4 || subday == 8) && number(s, "freq_subday_interval") < 1)
    return badSchedule("@freq_subday_interval must be at least 1.");
  return std::nullopt;
}

std::optional<ServerError> CheckStep(const Json& step) {
  for (const char* p : {"retry_attempts", "retry_interval"}) {
    std::int64_t v = number(step, p);
    // The parameter name is built as "@" plus the member name, for example "@retry_attempts".
    if (v < 0 || v > 9999) return invalid(std::string("@") + p, "0..9999");
  }
  return std::nullopt;
}

std::optional<ServerError> CheckName(std::string_view param, std::string_view name) {
  // A single '%' anywhere in the name is enough to refuse it. In the format string, "%%" prints as
  // a literal '%'.
  if (name.find('%') == std::string_view::npos) return std::nullopt;
  return ServerError{50000, base::Sprintf("sim: the specified %s ('%s') holds '%%', which the server refuses in "
                                          "job and operator names",
                                          param, name)};
}

std::optional<ServerError> CheckAlert(const Json& alert) {
  // An absent message_id reads as 0 and passes.
  if (std::int64_t id = number(alert, "message_id"); id < 0)
    return ServerError{14262, base::Sprintf("The specified @message_id ('%d') does not exist.", id)};
  if (number(alert, "delay_between_responses") < 0)
    return invalid("@delay_between_responses", "0..2147483647");
  return std::nullopt;
}

std::optional<ServerError> CheckProperties(const Json& p, bool per_job_given) {
  auto rows = p.find("jobhistory_max_rows"), perJob = p.find("jobhistory_max_rows_per_job");
  bool haveRows = rows != p.end() && rows->is_number_integer();
  // An absent total counts as the int maximum. As a result, -1 and every value from 1 upward pass,
  // while 0 and anything below -1 fail.
  std::int64_t total = haveRows ? rows->get<std::int64_t>() : kIntMax;
  if (total < -1 || total == 0) return invalid("@jobhistory_max_rows", "-1, 1..2147483647");
  // The per-job limit is checked only when the call gave it and it is stored as an integer.
  if (!per_job_given || perJob == p.end() || !perJob->is_number_integer()) return std::nullopt;
  std::int64_t n = perJob->get<std::int64_t>();
  // Example: with a total of 1000, a per-job value of 1001 is refused with the range text
  // "1..1000". While the total is -1, every per-job value is refused.
  if (total == -1 || n < 1 || n > total)
    return invalid("@jobhistory_max_rows_per_job", total == -1 ? "none while @jobhistory_max_rows is -1"
                                                                : base::Sprintf("1..%d", total));
  return std::nullopt;
}

std::optional<ServerError> IntText(std::string_view text) {
  // `digits` is the offset where the digits start: 1 after a leading '-', otherwise 0. It also
  // acts as the sign flag in the comparison below.
  size_t digits = text.starts_with('-') ? 1 : 0;
  // Empty text, a bare "-", or any non-digit character means the text is not a number. Such text
  // gets no error here.
  if (text.size() <= digits || text.find_first_not_of("0123456789", digits) != std::string_view::npos)
    return std::nullopt;
  std::string_view magnitude = text.substr(digits);
  while (magnitude.size() > 1 && magnitude.front() == '0') magnitude.remove_prefix(1);
  // Leading zeros are stripped first. After that, equal-length digit strings compare
  // lexicographically the same way as numerically. Traces: "-2147483648" gives magnitude
  // "2147483648", which passes for a negative. "2147483648" exceeds "2147483647" and gives 248.
  // "0002147483647" strips to "2147483647" and passes.
  if (magnitude.size() < 10 || (magnitude.size() == 10 && magnitude <= (digits ? "2147483648" : "2147483647")))
    return std::nullopt;
  return ServerError{248, base::Sprintf("The conversion of the nvarchar value '%s' overflowed an int column.", text)};
}

}  // namespace tessaro::sim::msdb
