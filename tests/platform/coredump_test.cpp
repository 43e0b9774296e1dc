#include "platform/coredump.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testutil/tempdir.h"

namespace tessaro::platform {
namespace {

// Calls ForbidCoreDumps in a child process, so that this one keeps its
// state, and gives back the child's view afterwards: dumpable * 10 plus 1
// when the core limit is still not 0.
int afterForbidding() {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (ForbidCoreDumps()) _exit(99);
    struct rlimit core {};
    ::getrlimit(RLIMIT_CORE, &core);
    _exit(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) * 10 + (core.rlim_cur != 0 || core.rlim_max != 0 ? 1 : 0));
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ForbidCoreDumps, OnlyTheDebugSettingKeepsThem) {
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &old), 0);
  // A limit above 0 where the hard limit allows one (raising it needs a
  // privilege).
  struct rlimit some {old.rlim_max == RLIM_INFINITY ? 1 << 20 : old.rlim_max, old.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &some), 0);
  const int kept = old.rlim_max != 0 ? 1 : 0;
  ASSERT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
  struct Case {
    const char* value;  // nullptr: unset
    int want;
  } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"yes", 0}, {"1", 10 + kept}};
  for (const auto& c : cases) {
    testutil::Env env;
    if (c.value) env.Set(std::string(kCoreDumpsVariable), c.value);
    else env.Unset(std::string(kCoreDumpsVariable));
    EXPECT_EQ(afterForbidding(), c.want) << (c.value ? c.value : "unset");
  }
  ::setrlimit(RLIMIT_CORE, &old);
}

}  // namespace
}  // namespace tessaro::platform
