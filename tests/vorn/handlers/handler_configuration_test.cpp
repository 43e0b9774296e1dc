// The configuration handler against the simulator: computed values for -1,
// the configured value against the value in use, names in another case,
// the edition rule of backup compression and the refusals.

#include <gtest/gtest.h>

#include "vorn/handlers/handler_runner.h"

namespace tessaro::vorn {
namespace {

using testing::HandlerRunner;
using testing::Passes;
using testing::Texts;

// Runs the configuration handler against a simulator whose state these helpers prepare and read
// back.
class ConfigurationTest : public HandlerRunner {
 protected:
  // The default state with the machine's memory, processors and edition.
  static sim::State State(int64_t memory_mb = 16384, int cpus = 8, int engine_edition = 3) {
    sim::State st = sim::test::DefaultState();
    // Memory is given in MB and stored in KB, so 16384 MB becomes 16777216 KB.
    st.doc()["os"] = sim::Json{{"physical_memory_kb", memory_mb * 1024}, {"cpu_count", cpus}, {"numa_nodes", 1}};
    st.doc()["properties"]["engine_edition"] = engine_edition;
    return st;
  }

  // Each expected message line is prefixed by this instance name in brackets.
  std::string host() const { return server_->InstanceName; }

  // The configured value of a setting in the simulator.
  int64_t configured(const std::string& name) {
    // -99 stays if no row has the name, so a missing setting shows up as a mismatch rather than a
    // zero.
    int64_t v = -99;
    WithState([&](sim::State& s) {
      // Looks the setting up by its exact name in the simulator's configurations array.
      for (const auto& c : s.doc()["configurations"])
        if (c["name"] == name) v = c["value"].get<int64_t>();
    });
    return v;
  }
};

// With value -1, the target for max server memory is computed from the machine's memory and not
// taken literally.
TEST_F(ConfigurationTest, MinusOneMemoryFollowsThePhysicalMemory) {
  struct Case {
    int64_t memory_mb;
    std::string want;
    int64_t value;
  } cases[] = {{8192, "5,120", 5120}, {2048, "1,024", 1024}, {16384, "11,264", 11264}};
  for (const auto& c : cases) {
    Start(State(c.memory_mb));
    Passes p = RunPasses(R"x(resource "configuration" "max server memory (MB)" { value = -1 })x");
    ASSERT_FALSE(p.test.Error()) << p.test.Error().Message();
    EXPECT_TRUE(p.test.Dirty());
    // The simulator's starting value for this setting is 2,147,483,647, so each case starts out
    // different.
    EXPECT_EQ(p.test.Lines("sp_configure: "),
              Texts{"[" + host() + "] sp_configure: 'max server memory (MB)' is 2,147,483,647; should be " + c.want});
    // The test pass logs one SQL line but executes no statement; only apply sends the one
    // sp_configure.
    EXPECT_EQ(p.test.Lines("SQL: ").size(), 1u);
    EXPECT_TRUE(p.test.Statements().empty());
    ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
    ASSERT_EQ(p.apply.Statements().size(), 1u);
    // The apply statement must contain the computed value in single quotes.
    EXPECT_NE(p.apply.Statements()[0].find(base::Sprintf("'%d'", c.value)), std::string::npos);
    EXPECT_EQ(configured("max server memory (MB)"), c.value);
    // After applying, a retest finds no difference and logs no SQL.
    EXPECT_FALSE(p.retest.Dirty());
    EXPECT_TRUE(p.retest.Lines("SQL: ").empty());
  }
}

TEST_F(ConfigurationTest, MinusOneMemoryOnASmallMachineIsRefusedAfterItsMessage) {
  Start(State(800));  // half of it, 400 MB, is below what is allowed
  // The message is still written and the change reported before the refusal.
  auto p = RunPass(Resources(R"x(resource "configuration" "max server memory (MB)" { value = -1 })x"), true);
  EXPECT_EQ(p.Lines("sp_configure: ").size(), 1u);
  EXPECT_NE(p.Lines("should be 400").size(), 0u);
  EXPECT_TRUE(p.Dirty());
  // The computed 400 is below the lower bound of 500, so setting it fails with this message.
  EXPECT_EQ(p.Error().Message(),
            "ormo.serverconfiguration.set: tessaro prohibits 'max server memory (MB)' below 500; value: 400");
}

TEST_F(ConfigurationTest, MinusOneDegreeOfParallelismFollowsTheProcessors) {
  // With 4 processors and a starting value of 0, the computed target for -1 is 4.
  Start(State(16384, 4));
  Passes p = RunPasses(R"x(resource "configuration" "max degree of parallelism" { value = -1 })x");
  EXPECT_EQ(p.test.Lines("sp_configure: "),
            Texts{"[" + host() + "] sp_configure: 'max degree of parallelism' is 0; should be 4"});
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(configured("max degree of parallelism"), 4);
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(ConfigurationTest, MinusOneIsAnOrdinaryValueForOtherSettings) {
  Start(State());
  // For this setting, -1 is compared and set literally and fails against the simulator's minimum
  // of 0.
  auto p = RunPass(Resources(R"x(resource "configuration" "cost threshold for parallelism" { value = -1 })x"), false);
  EXPECT_EQ(p.Lines("sp_configure: ").size(), 1u);
  EXPECT_EQ(p.Lines("is 5; should be -1").size(), 1u);
  EXPECT_EQ(p.Error().Message(), "ormo.serverconfiguration.set: value: -1 is below minimum: 0");
}

// The configured value already matches and only value_in_use differs. The handler compares the
// configured value, so nothing is dirty and no sp_configure is sent.
TEST_F(ConfigurationTest, APendingReconfigureIsNoDifference) {
  sim::State st = State();
  st.doc()["configurations"] = sim::Json::array({sim::Json{{"name", "clr enabled"},
                                                           {"configuration_id", 1562},
                                                           {"value", 1},
                                                           {"value_in_use", 0},
                                                           {"minimum", 0},
                                                           {"maximum", 1}}});
  Start(std::move(st));
  Passes p = RunPasses(R"x(resource "configuration" "clr enabled" { value = 1 })x");
  EXPECT_FALSE(p.test.Dirty());
  EXPECT_FALSE(p.apply.Dirty());
  EXPECT_TRUE(p.apply.Sent("sp_configure").empty());
}

// The name attribute overrides the label and matches the setting in another case. The message uses
// the server's spelling, and -1 is still computed: 8192 MB gives 5120.
TEST_F(ConfigurationTest, ANameInAnotherCaseFindsTheSettingAndKeepsTheMinusOneRule) {
  Start(State(8192));
  Passes p = RunPasses(R"x(
    resource "configuration" "memory" {
      name = "MAX SERVER MEMORY (MB)"
      value = -1
    })x");
  EXPECT_EQ(p.test.Lines("sp_configure: "),
            Texts{"[" + host() + "] sp_configure: 'max server memory (MB)' is 2,147,483,647; should be 5,120"});
  EXPECT_EQ(configured("max server memory (MB)"), 5120);
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(ConfigurationTest, BackupCompressionCountsOnlyOnEnterprise) {
  const char* text = R"x(resource "configuration" "backup compression default" { value = 1 })x";
  // engine_edition 2 is Standard: the resource is skipped with a message, and sys.configurations
  // is never queried.
  Start(State(16384, 8, 2));  // Standard
  auto p = RunPass(Resources(text), true);
  EXPECT_FALSE(p.Dirty());
  EXPECT_FALSE(p.Error());
  EXPECT_TRUE(p.Lines("sp_configure").empty());
  EXPECT_EQ(p.Lines("'backup compression default' ignored except Enterprise Edition"),
            Texts{"[" + host() + "] 'backup compression default' ignored except Enterprise Edition"});
  EXPECT_TRUE(p.Sent("sys.configurations").empty());

  Start(State(16384, 8, 3));  // Enterprise
  Passes all = RunPasses(text);
  EXPECT_TRUE(all.test.Dirty());
  EXPECT_EQ(configured("backup compression default"), 1);
  EXPECT_FALSE(all.retest.Dirty());
}

// The difference and its message are reported first, and then the pass fails because the setting
// needs a restart. No SQL or scripts are produced.
TEST_F(ConfigurationTest, ASettingThatNeedsARestartFailsAfterItsMessage) {
  Start(State());
  auto p = RunPass(Resources(R"x(resource "configuration" "user connections" { value = 100 })x"), true);
  ASSERT_EQ(p.results.size(), 1u);
  EXPECT_TRUE(p.results[0].Dirty);
  EXPECT_EQ(p.Lines("sp_configure: "), Texts{"[" + host() + "] sp_configure: 'user connections' is 0; should be 100"});
  EXPECT_EQ(p.Error().Message(), "ormo.serverconfiguration.set: can't set options that require a service restart");
  EXPECT_TRUE(p.Lines("SQL: ").empty());
  EXPECT_TRUE(p.results[0].Scripts.empty());
}

// Each refusal happens before any comparison, so no change and no message is reported.
TEST_F(ConfigurationTest, Refusals) {
  Start(State());
  struct Case {
    const char* text;
    std::string error;
  } cases[] = {
      {R"x(resource "configuration" "clr enabled" {
            ensure = "absent"
            value = 1
          })x",
       "absent isn't supported for sys.configurations"},
      {R"x(resource "configuration" "clr enabled" { other = 1 })x",
       "missing attribute: value"},
      {R"x(resource "configuration" "clr enabled" { value = "1" })x", "configuration::clr enabled @ "},
      {R"x(resource "configuration" "no such setting" { value = 1 })x", "invalid configuration: 'no such setting'"},
  };
  for (const auto& c : cases) {
    auto p = RunPass(Resources(c.text), false);
    EXPECT_TRUE(p.Error().Message().starts_with(c.error)) << p.Error().Message();
    EXPECT_FALSE(p.Dirty());
    EXPECT_TRUE(p.results[0].Messages.empty());
  }
}

TEST_F(ConfigurationTest, OtherAttributesAreIgnoredAndAStatementFailureIsWrapped) {
  Start(State());
  // Makes any EXEC sp_configure statement fail with error 15129 and this text.
  FailStatements("EXEC sp_configure {any}", 15129, "'1' is not a valid value for configuration option 'clr enabled'.");
  auto p = RunPass(Resources(R"x(
    resource "configuration" "clr enabled" {
      value = 1
      comment = "turned on for the reports"
    })x"),
                   true);
  EXPECT_TRUE(p.Dirty());
  // The statement error is wrapped with the "execute: " prefix, and the unknown comment attribute
  // causes no error.
  EXPECT_TRUE(p.Error().Message().starts_with("execute: ")) << p.Error().Message();
  EXPECT_NE(p.Error().Message().find("is not a valid value"), std::string::npos);
  // The failed statement is not counted among the executed statements.
  EXPECT_TRUE(p.Statements().empty());
}

}  // namespace
}  // namespace tessaro::vorn
