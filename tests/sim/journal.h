#pragma once
// The journal: every request the server received, with its outcome, for
// tests to read and, with --journal FILE, one JSON object per line.

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "sim/state.h"
#include "sim/value.h"

namespace tessaro::sim {

/// One request, or one statement of a batch.
struct JournalEntry {
  int64_t seq = 0;
  int connection = 0;
  int request = 0;        // the request's number on its connection (1 for the first; 0 for its login)
  std::string kind;       // "login", "batch", "rpc", "attention"
  std::string login;      // the session's login
  std::string application;  // the client's application name (login entries)
  std::string encryption;   // login entries: "none", "login" or "full"
  std::string database;   // the current database when the request ran
  std::string text;       // statement text (sp_executesql's @stmt for an RPC)
  std::string procedure;  // RPC procedure name
  std::vector<Param> params;  // RPC parameters other than @stmt
  std::string recogniser;     // the recogniser that answered, if any
  std::string outcome;        // "ok", "error", "dropped", "cancelled"
  int32_t error = 0;          // error number when outcome is "error"
  std::string message;        // error text when outcome is "error"
  std::string nulled;         // the column a NullColumn fault emptied in some row of the answer

  /// The entry as a JSON object.
  Json ToJSON() const;
};

/// How much of the journal is kept in memory: the most recent entries, at
/// most this many and about this many bytes of text (the newest entry is
/// always kept). A journal file keeps every entry.
struct JournalLimits {
  size_t entries = 100000;
  size_t bytes = 64u << 20;
};

/// The journal of one server; safe for concurrent use.
class Journal {
 public:
  explicit Journal(JournalLimits limits = {}) : limits_(limits) {}
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal();

  /// Also writes every later entry to path (appending), one per line.
  base::Error OpenFile(const std::string& path);
  /// Appends an entry, numbering it.
  void Add(JournalEntry e);
  /// A copy of the entries kept in memory, oldest first.
  std::vector<JournalEntry> Entries() const;
  /// Forgets the entries kept in memory (the file keeps them).
  void Clear();

 private:
  mutable std::mutex mu_;
  JournalLimits limits_;
  std::deque<JournalEntry> entries_;
  size_t bytes_ = 0;  // what the kept entries hold, by footprint
  int64_t seq_ = 0;
  FILE* file_ = nullptr;
};

}  // namespace tessaro::sim
