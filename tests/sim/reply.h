#pragma once
// What a recogniser answers: result sets, row counts, messages, errors and
// a change of the current database, in the order the client sees them.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/value.h"

namespace tessaro::sim {

/// An INFO or ERROR message.
struct SqlMessage {
  int32_t number = 0;
  std::string text;
  uint8_t severity = 16;
  uint8_t state = 1;
};

/// The answer to one statement.
struct Reply {
  struct Item {
    enum class Kind { Rows, Count, Info, Error, Database } kind;
    ResultSet rows;
    int64_t count = 0;
    SqlMessage message;
    std::string database;
  };
  std::vector<Item> items;
  /// The statement waits for other sessions to leave the database: nothing
  /// is answered until the client cancels it (ATTENTION) or goes.
  bool waits = false;

  /// A result set.
  void Rows(ResultSet rs) { items.push_back({Item::Kind::Rows, std::move(rs), 0, {}, {}}); }
  /// The number of rows a change touched (DONE with a count).
  void Count(int64_t n) { items.push_back({Item::Kind::Count, {}, n, {}, {}}); }
  /// An informational message (severity 0 unless given).
  void Info(int32_t number, std::string text, uint8_t severity = 0) {
    items.push_back({Item::Kind::Info, {}, 0, {number, std::move(text), severity, 1}, {}});
  }
  /// An error; the statement ends with it.
  void Error(int32_t number, std::string text, uint8_t severity = 16, uint8_t state = 1) {
    items.push_back({Item::Kind::Error, {}, 0, {number, std::move(text), severity, state}, {}});
  }
  /// The statement waits (see waits).
  void Wait() { waits = true; }
  /// The session's current database changed (ENVCHANGE and message 5701).
  void Database(std::string name) { items.push_back({Item::Kind::Database, {}, 0, {}, std::move(name)}); }

  /// The first error of the reply, or null.
  const SqlMessage* FirstError() const;
};

inline const SqlMessage* Reply::FirstError() const {
  for (const auto& i : items)
    if (i.kind == Item::Kind::Error) return &i.message;
  return nullptr;
}

}  // namespace tessaro::sim
