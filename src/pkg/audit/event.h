#pragma once
// One audit record and its line form: a JSON object on one line, with the
// keys in a fixed order and every key but "time" left out when empty.

#include <string>
#include <string_view>

#include "base/error.h"
#include "pkg/dates/time.h"

namespace tessaro::audit {

/// One audit record: a statement that apply ran (Database, Command, and
/// Level "err" with Error when it failed) or the audit message of a changed
/// resource (Message).
struct Event {
  dates::Time Time{};      // "time": local clock with its offset
  std::string Level{};     // "level": "err" for a failed statement
  std::string Domain{};    // "domain": the server's default domain
  std::string Instance{};  // "instance": the server's instance name
  std::string Database{};  // "database": where the statement ran
  std::string Command{};   // "cmd": the statement, passwords already masked
  std::string User{};      // "user": the login the connection runs as
  std::string Message{};   // "msg": the resource's audit message
  std::string Error{};     // "error": the error text of a failed statement
};

/// The record as one JSON object without a line end. The time is rounded
/// to the nearest second (halves up) and written as RFC 3339 with its
/// offset; texts escape <, > and & as \u003c, \u003e and \u0026.
std::string EncodeEvent(const Event& event);

/// Reads one JSON object into a record; keys other than the record's are
/// ignored, missing ones stay empty. Fails on anything that is not a JSON
/// object (an empty line included), on a key of the wrong type and on a
/// time that is not RFC 3339.
base::Result<Event> DecodeEvent(std::string_view line);

}  // namespace tessaro::audit
