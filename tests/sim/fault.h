#pragma once
// Injected faults: an error, a dropped connection or a reply that never
// comes, on the requests a recogniser name or a text pattern selects.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/pattern.h"

namespace tessaro::sim {

/// One fault and the requests it applies to.
struct Fault {
  enum class Action {
    Error,  // answer with error number and message
    Drop,   // close the connection without an answer
    Hang,   // send nothing until the client cancels (ATTENTION) or leaves
    // Send nothing, an ATTENTION's answer included, until the test calls
    // Faults::Release or the client leaves, as a relay that holds the
    // answer would; then answer an ATTENTION that came meanwhile, or else
    // run the request as usual:
    Stall,
    // The request runs (the state changes), then its answer is lost:
    DropAfter,  // the connection is closed instead of the answer
    HangAfter,  // nothing is sent until the client cancels or leaves
    // The request runs and is answered, with NULL in the column named
    // `column` of every row, as an instance that has no value there:
    NullColumn,
  };
  /// Selects by the answering recogniser's name ("login" is the login step).
  std::string recogniser;
  /// Or selects by a pattern (Pattern syntax) matched against the
  /// statement text, or the procedure name of an RPC.
  std::string text;
  Action action = Action::Error;
  int32_t number = 50000;
  std::string message = "injected fault";
  uint8_t severity = 16;
  /// The column NullColumn empties (without regard to ASCII case).
  std::string column;
  /// How many requests it fires for; -1 for ever.
  int times = -1;

  /// A fault that fires once, on the requests of the recogniser.
  static Fault Once(std::string recogniser, Action action) {
    Fault f;
    f.recogniser = std::move(recogniser);
    f.action = action;
    f.times = 1;
    return f;
  }
};

/// The faults of one server; safe for concurrent use.
class Faults {
 public:
  void Add(Fault f);
  void Clear();
  /// The first fault that selects a request, counting it as fired.
  std::optional<Fault> Check(std::string_view recogniser, std::string_view normal_text);

  /// Counts a request held by Hang, HangAfter or Stall while it waits
  /// (held true, then false), for WaitHeld.
  void Held(bool held);
  /// Waits until some request is held, at most timeout; false when none
  /// was. A test uses it to act while a statement is unanswered.
  bool WaitHeld(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  /// Whether some request is held now.
  bool Holding();

  /// Lets every request held by Stall go on.
  void Release();
  /// The number of Release calls so far: a stall that began at one count
  /// ends once the count has moved.
  std::uint64_t Releases();

 private:
  struct Entry {
    Fault fault;
    std::optional<Pattern> pattern;
  };
  std::mutex mu_;
  std::condition_variable held_cv_;
  int held_ = 0;
  std::uint64_t releases_ = 0;
  std::vector<Entry> faults_;
};

}  // namespace tessaro::sim
