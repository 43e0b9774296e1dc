/*
 * Keeps injected faults in the order they were added and hands out the first one that selects a
 * request, counting down its remaining firings. Held and Release track requests that Hang,
 * HangAfter and Stall keep waiting. All state is guarded by one mutex, and the condition variable
 * wakes WaitHeld callers.
 */
#include "sim/fault.h"

namespace tessaro::sim {

void Faults::Add(Fault f) {
  std::lock_guard lock(mu_);
  std::optional<Pattern> p;
  if (!f.text.empty()) p.emplace(f.text);
  faults_.push_back({std::move(f), std::move(p)});
}

void Faults::Clear() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

std::optional<Fault> Faults::Check(std::string_view recogniser, std::string_view normal_text) {
  std::lock_guard lock(mu_);
  for (auto& e : faults_) {
    // Zero means the fault is used up; a negative count is never decremented, so it keeps firing.
    if (e.fault.times == 0) continue;
    // A login has no answer whose column could be emptied.
    if (e.fault.action == Fault::Action::NullColumn && recogniser == "login") continue;
    // Either test selects the request. An empty recogniser never matches, and a pattern exists
    // only when Add was given text.
    bool hit = (!e.fault.recogniser.empty() && e.fault.recogniser == recogniser) ||
               (e.pattern && e.pattern->MatchNormal(normal_text));
    if (!hit) continue;
    if (e.fault.times > 0) --e.fault.times;
    // Example: with times 1, the first hit returns the fault and sets times to 0, so later checks
    // skip it.
    return e.fault;
  }
  return std::nullopt;
}

void Faults::Held(bool held) {
  std::lock_guard lock(mu_);
  held_ += held ? 1 : -1;
  held_cv_.notify_all();
}

bool Faults::WaitHeld(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // Returns at once if a request is already held; otherwise it waits for Held(true) or the
  // timeout.
  return held_cv_.wait_for(lock, timeout, [this] { return held_ > 0; });
}

bool Faults::Holding() {
  std::lock_guard lock(mu_);
  return held_ > 0;
}

void Faults::Release() {
  std::lock_guard lock(mu_);
  ++releases_;
}

std::uint64_t Faults::Releases() {
  std::lock_guard lock(mu_);
  return releases_;
}

}  // namespace tessaro::sim
