// The signal watcher: one thread that waits for SIGINT and SIGTERM with
// sigwait, so nothing but async-signal-safe work ever runs in a handler.
#include "app/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/audit_trail.h"
#include "log/log.h"
#include "ormo/lake/cancel.h"

namespace tessaro::app {
namespace {

std::atomic<int> first{0};
std::atomic<int> prompting{0};

// How long the end waits for the audit file: a record being written
// finishes and those in flight are written, unless the file is stuck.
constexpr auto kRecordWait = std::chrono::seconds(2);

// The statements in flight go on record, their outcome unknown, before the
// process ends.
[[noreturn]] void exitNow(int signal) {
  RecordInFlight(std::chrono::steady_clock::now() + kRecordWait);
  log::EndProgress();
  log::Error("interrupted");
  _exit(128 + signal);
}

// Cancels until no statement is in flight, or until the process ends: a
// cancel sent while a request was still going out can be missed.
void cancelInFlight() {
  while (ormo::lake::CancelAll() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void watch(sigset_t set) {
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (prompting.load() > 0 || first.load() != 0) exitNow(first.load() != 0 ? first.load() : sig);
    Interrupt(sig);
    std::thread(cancelInFlight).detach();
  }
}

}  // namespace

void WatchInterrupts() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t set;
    sigemptyset(&set);
    // An ignored signal is dropped until it is blocked, and taken by
    // sigwait after: one inherited ignored stays so, from the start.
    for (int sig : {SIGINT, SIGTERM})
      if (Watched(sig)) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(watch, set).detach();
  });
}

bool Watched(int signal) {
  if (signal != SIGINT && signal != SIGTERM) return false;
  struct sigaction now {};
  return sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_IGN;
}

int Interrupted() { return first.load(); }

void Interrupt(int signal) {
  int none = 0;
  if (first.compare_exchange_strong(none, signal)) ormo::lake::CancelAll();
}

void ResetInterrupt() {
  first = 0;
  ormo::lake::ResetCancel();
}

PromptGuard::PromptGuard() { ++prompting; }
PromptGuard::~PromptGuard() { --prompting; }

}  // namespace tessaro::app
