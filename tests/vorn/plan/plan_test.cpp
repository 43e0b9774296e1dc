// The plan of a target's pass, as the driver and the test runner make and
// run it: a plan with faults is sent nothing, and the parts of a login
// block in a database the server lacks wait for the run after it exists.

#include "vorn/plan/plan.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "testutil/occurrences.h"
#include "vorn/testing/sales_runner.h"

namespace tessaro::vorn {
namespace {

using testing::Pass;
using testing::Passes;

class PlanTest : public testing::SalesRunner {};

// A fault of the check refuses the whole target before anything is sent:
// the resource before the faulty one is not created, in no pass.
TEST_F(PlanTest, ARefusedTargetIsSentNothing) {
  Start(SalesState());
  Passes p = RunPasses("resource \"database\" \"x\" {}\nresource \"database\" \"Sales\" { compatibility_level = 95 }\n");
  for (const Pass* pass : {&p.test, &p.apply, &p.retest}) {
    ASSERT_EQ(pass->results.size(), 1u) << pass->log;
    std::string err = pass->Error().Message();
    EXPECT_TRUE(err.starts_with("database::Sales (test.hcl:2): ")) << err;
    EXPECT_NE(err.find("invalid level: 95"), std::string::npos) << err;
    EXPECT_TRUE(pass->Changes().empty()) << pass->log;
    EXPECT_TRUE(pass->Lines("CREATE DATABASE").empty()) << pass->log;
  }
}

// A login block's user in a database this run creates follows on the run
// after it, with one warning a pass while it waits.
TEST_F(PlanTest, ALoginBlocksUserWaitsForItsDatabase) {
  Start(SalesState());
  Passes p = RunPasses("resource \"database\" \"appdb\" {}\nlogin \"w\" {\n  database \"appdb\" {}\n}\n");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  const std::string warning = "login w: database appdb is created in this run; its user follows on the next run";
  EXPECT_EQ(testutil::Occurrences(p.test.log, warning), 1u) << p.test.log;
  EXPECT_EQ(testutil::Occurrences(p.apply.log, warning), 1u) << p.apply.log;
  EXPECT_TRUE(p.apply.Sent("CREATE USER").empty());
  // The next run: the database exists and its user follows, without a word.
  EXPECT_TRUE(p.retest.Dirty());
  EXPECT_EQ(testutil::Occurrences(p.retest.log, warning), 0u) << p.retest.log;
  Pass next = RunFiles({"test.hcl"}, true);
  ASSERT_FALSE(next.Error()) << next.Error().Message();
  EXPECT_EQ(next.Sent("CREATE USER").size(), 1u) << next.log;
}

}  // namespace
}  // namespace tessaro::vorn

namespace tessaro::vorn {
namespace {

// A handler that refuses what the check before sending refuses, after a
// plan the check passed, fails the test whose pass it is: the check
// missed it. Any other failure of a handler is the test's own to judge.
TEST_F(PlanTest, AHandlerRefusalTheCheckMissedFailsThePass) {
  ResourceBlock rb;
  rb.ResourceType = "agent";
  rb.ResourceID = "properties";
  ProcessResult r = NewProcessResult();
  r.Error = MissedByTheCheck(base::New("a limit above the total"));
  EXPECT_NONFATAL_FAILURE(ExpectNotMissedByTheCheck(r, rb), "the check before sending passed what the handler refused");
  r.Error = base::New("the server refused it");
  ExpectNotMissedByTheCheck(r, rb);
}

}  // namespace
}  // namespace tessaro::vorn
