#include "app/interrupt.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

namespace tessaro::app {
namespace {

// Started with SIGINT ignored (a shell's background job), the program
// keeps it ignored from the start to the end: it is never blocked for the
// watcher, which would take a late one while an early one was dropped.
// SIGTERM, not ignored, is the watcher's.
TEST(WatchInterrupts, ASignalStartedIgnoredStaysIgnoredForTheWholeRun) {
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGINT, &ignore, &before), 0);
  EXPECT_FALSE(Watched(SIGINT));
  EXPECT_TRUE(Watched(SIGTERM));
  WatchInterrupts();
  sigset_t blocked;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
  EXPECT_FALSE(sigismember(&blocked, SIGINT));
  EXPECT_TRUE(sigismember(&blocked, SIGTERM));
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGINT, &before, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace tessaro::app
