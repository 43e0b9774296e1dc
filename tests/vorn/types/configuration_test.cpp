// The configuration handler against the simulator: computed values for -1,
// the configured value against the value in use, names in another case,
// the edition rule of backup compression and the refusals.

#include <gtest/gtest.h>

#include "vorn/testing/handler_runner.h"

namespace tessaro::vorn {
namespace {

using testing::HandlerRunner;
using testing::Passes;
using testing::Texts;

// Builds default simulator states with chosen memory, processor count, edition and configuration
// rows, and reads a setting's configured value back.
class ConfigurationTest : public HandlerRunner {
 protected:
  // The default state with the machine's memory, processors and edition.
  static sim::State State(int64_t memory_mb = 16384, int cpus = 8, int engine_edition = 3) {
    sim::State st = sim::test::DefaultState();
    // Memory is given in MB but stored in KB: the default 16384 MB becomes 16,777,216 KB.
    st.doc()["os"] = sim::Json{{"physical_memory_kb", memory_mb * 1024}, {"cpu_count", cpus}, {"numa_nodes", 1}};
    st.doc()["properties"]["engine_edition"] = engine_edition;
    return st;
  }

  // The configuration lines start with the instance name in brackets, built as "[" + host() + "]".
  std::string host() const { return server_->InstanceName; }

  // The default state with the settings the RECONFIGURE rules are about:
  // show advanced options hidden, a recovery interval of 0 (the value in
  // use recovery_in_use), cost threshold 5, memory from 2048 to 8192 MB.
  static sim::State ReconfigureState(int64_t recovery = 0, int64_t recovery_in_use = 0) {
    sim::State st = State();
    // Each row is dynamic and has no value in use of its own, except the recovery row, which gets
    // one below.
    auto setting = [](int64_t id, const char* name, int64_t value, int64_t min, int64_t max, bool advanced) {
      return sim::Json{{"configuration_id", id}, {"name", name}, {"value", value}, {"minimum", min},
                       {"maximum", max},         {"dynamic", true}, {"advanced", advanced}};
    };
    sim::Json recovery_setting = setting(101, "recovery interval (min)", recovery, 0, 32767, true);
    recovery_setting["value_in_use"] = recovery_in_use;
    // Tests refer to these rows by index: 0 show advanced options, 1 recovery interval, 2 cost
    // threshold, 3 min server memory, 4 max server memory.
    st.doc()["configurations"] = sim::Json::array(
        {setting(518, "show advanced options", 0, 0, 1, false), recovery_setting,
         setting(1538, "cost threshold for parallelism", 5, 0, 32767, true),
         setting(1543, "min server memory (MB)", 2048, 0, 2147483647, true),
         setting(1544, "max server memory (MB)", 8192, 128, 2147483647, true)});
    return st;
  }

  // The configured value of a setting in the simulator.
  int64_t configured(const std::string& name) {
    // -99 is returned when no row has that name.
    int64_t v = -99;
    WithState([&](sim::State& s) {
      for (const auto& c : s.doc()["configurations"])
        if (c["name"] == name) v = c["value"].get<int64_t>();
    });
    return v;
  }
};

// With -1 the desired maximum memory is computed from the physical memory: 8192 MB gives 5,120,
// 2048 MB gives 1,024 and 16384 MB gives 11,264. The current value in the default state reads
// 2,147,483,647. The test pass prints one SQL line and runs nothing, and apply runs one statement
// that holds the computed value in quotes.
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
    EXPECT_EQ(p.test.Lines("sp_configure: "),
              Texts{"[" + host() + "] sp_configure: 'max server memory (MB)' is 2,147,483,647; should be " + c.want});
    EXPECT_EQ(p.test.Lines("SQL: ").size(), 1u);
    EXPECT_TRUE(p.test.Statements().empty());
    ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
    ASSERT_EQ(p.apply.Statements().size(), 1u);
    EXPECT_NE(p.apply.Statements()[0].find(base::Sprintf("'%d'", c.value)), std::string::npos);
    EXPECT_EQ(configured("max server memory (MB)"), c.value);
    EXPECT_FALSE(p.retest.Dirty());
    // After apply the computed value equals the configured one, so the retest prints no SQL.
    EXPECT_TRUE(p.retest.Lines("SQL: ").empty());
  }
}

// The difference is reported before the computed value is refused, so the pass is dirty and then
// fails with the floor of 500.
TEST_F(ConfigurationTest, MinusOneMemoryOnASmallMachineIsRefusedAfterItsMessage) {
  Start(State(800));  // half of it, 400 MB, is below what is allowed
  auto p = RunPass(Resources(R"x(resource "configuration" "max server memory (MB)" { value = -1 })x"), true);
  EXPECT_EQ(p.Lines("sp_configure: ").size(), 1u);
  EXPECT_NE(p.Lines("should be 400").size(), 0u);
  EXPECT_TRUE(p.Dirty());
  EXPECT_EQ(p.Error().Message(),
            "ormo.serverconfiguration.set: tessaro prohibits 'max server memory (MB)' below 500; value: 400");
}

// With four processors, -1 for the degree of parallelism becomes 4, from the current 0.
TEST_F(ConfigurationTest, MinusOneDegreeOfParallelismFollowsTheProcessors) {
  Start(State(16384, 4));
  Passes p = RunPasses(R"x(resource "configuration" "max degree of parallelism" { value = -1 })x");
  EXPECT_EQ(p.test.Lines("sp_configure: "),
            Texts{"[" + host() + "] sp_configure: 'max degree of parallelism' is 0; should be 4"});
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(configured("max degree of parallelism"), 4);
  EXPECT_FALSE(p.retest.Dirty());
}

// Only the memory and parallelism settings compute a value for -1. Here -1 is below the setting's
// minimum of 0 and is refused before any line is printed.
TEST_F(ConfigurationTest, MinusOneIsAnOrdinaryValueForOtherSettings) {
  Start(State());
  // The check refuses it before sending, as the handler would.
  auto p = RunPass(Resources(R"x(resource "configuration" "cost threshold for parallelism" { value = -1 })x"), false);
  EXPECT_TRUE(p.Lines("sp_configure: ").empty());
  EXPECT_EQ(p.Refusal(), "ormo.serverconfiguration.set: value: -1 is below minimum: 0");
}

TEST_F(ConfigurationTest, TheValueInUseIsCompared) {
  // Configured but not in use (a RECONFIGURE that failed, or never ran):
  // the change is made again and put in use.
  sim::State st = State();
  // Only this row exists, configured 1 but 0 in use, so the report shows the value in use.
  st.doc()["configurations"] = sim::Json::array({sim::Json{{"name", "clr enabled"},
                                                           {"configuration_id", 1562},
                                                           {"value", 1},
                                                           {"value_in_use", 0},
                                                           {"minimum", 0},
                                                           {"maximum", 1}}});
  Start(std::move(st));
  Passes p = RunPasses(R"x(resource "configuration" "clr enabled" { value = 1 })x");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.test.Lines("sp_configure: "), Texts{"[" + host() + "] sp_configure: 'clr enabled' is 0; should be 1"});
  EXPECT_EQ(p.apply.Statements().size(), 1u);
  // The retest's log is printed if a difference remains.
  EXPECT_FALSE(p.retest.Dirty()) << p.retest.log;
}

// A value written but not in use, while the desired one is in use: the
// RECONFIGURE of another setting's change would put the written one in
// use, so the desired value is written again, and one apply converges.
TEST_F(ConfigurationTest, AValueWrittenButNotInUseIsWrittenAgainAndOneApplyConverges) {
  // Row 2 is configured 50 but has 5 in use, and the desired value is 5. The min server memory
  // change in the same run needs a RECONFIGURE, which would otherwise put 50 in use.
  sim::State st = ReconfigureState();
  st.doc()["configurations"][2]["value"] = 50;  // cost threshold for parallelism, 5 in use
  st.doc()["configurations"][2]["value_in_use"] = 5;
  Start(std::move(st));
  Passes p = RunPasses(R"x(
    resource "configuration" "cost threshold for parallelism" { value = 5 }
    resource "configuration" "min server memory (MB)" { value = 1024 })x");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.test.Lines("sp_configure: 'cost"),
            Texts{"[" + host() + "] sp_configure: 'cost threshold for parallelism' is 5 but configured 50, which the "
                                 "next RECONFIGURE puts in use; should be 5"});
  // Apply writes 5 back into the configured value.
  EXPECT_EQ(configured("cost threshold for parallelism"), 5);
  EXPECT_FALSE(p.retest.Dirty()) << p.retest.log;
}

// For every case the test and apply passes report the same error, and sp_configure is sent only
// when there is none. The refused cases are: recovery intervals above 60, minimum memory above the
// maximum of 8192, and a maximum below the minimum of 2048. In the first case 300 is in use but
// 8192 is configured, and the floor of 500 refuses the rewrite just as it would a first write.
TEST_F(ConfigurationTest, WhatReconfigureRefusesFailsBeforeAnythingIsSent) {
  struct Case {
    const char* resource;
    std::string error;                 // empty: RECONFIGURE takes it, and it applies
    int64_t max_memory_in_use = 8192;  // the value in use of max server memory, configured 8192
  } cases[] = {
      // Written but not in use: what is in use is below the floor, so
      // writing it again is refused as writing it first would be.
      {R"x(resource "configuration" "max server memory (MB)" { value = 300 })x",
       "configuration::max server memory (MB) (test.hcl:1): ormo.serverconfiguration.set: tessaro prohibits 'max "
       "server memory (MB)' below 500; value: 300",
       300},
      {R"x(resource "configuration" "recovery interval (min)" { value = 120 })x",
       "configuration::recovery interval (min) (test.hcl:1): ormo.serverconfiguration.set: RECONFIGURE refuses "
       "'recovery interval (min)' = 120: Recovery intervals above 60 "
       "minutes not recommended. Use the RECONFIGURE WITH OVERRIDE statement to force this configuration."},
      {R"x(resource "configuration" "recovery interval (min)" { value = 61 })x",
       "configuration::recovery interval (min) (test.hcl:1): ormo.serverconfiguration.set: RECONFIGURE refuses "
       "'recovery interval (min)' = 61: Recovery intervals above 60 "
       "minutes not recommended. Use the RECONFIGURE WITH OVERRIDE statement to force this configuration."},
      {R"x(resource "configuration" "recovery interval (min)" { value = 60 })x", ""},
      {R"x(resource "configuration" "min server memory (MB)" { value = 9000 })x",
       "configuration::min server memory (MB) (test.hcl:1): ormo.serverconfiguration.set: RECONFIGURE refuses "
       "'min server memory (MB)' = 9000: Minimum server memory "
       "value (9000) must be less than or equal to the maximum value (8192)."},
      {R"x(resource "configuration" "max server memory (MB)" { value = 1000 })x",
       "configuration::max server memory (MB) (test.hcl:1): ormo.serverconfiguration.set: RECONFIGURE refuses "
       "'max server memory (MB)' = 1000: Minimum server memory "
       "value (2048) must be less than or equal to the maximum value (1000)."},
  };
  for (const auto& c : cases) {
    sim::State st = ReconfigureState();
    // Row 4 is max server memory; its configured value stays 8192.
    st.doc()["configurations"][4]["value_in_use"] = c.max_memory_in_use;
    Start(std::move(st));
    Passes p = RunPasses(c.resource);
    EXPECT_EQ(p.apply.Error().Message(), c.error);
    EXPECT_EQ(p.test.Error().Message(), c.error);
    EXPECT_EQ(p.apply.Sent("sp_configure").empty(), !c.error.empty()) << c.resource;
    if (c.error.empty()) {
      EXPECT_FALSE(p.retest.Dirty()) << c.resource;
    }
  }
}

// ReconfigureState(90, 0) leaves a recovery interval of 90 configured but 0 in use, so any
// RECONFIGURE fails with its reason. The error names the setting and the value, the cost threshold
// goes back to 5, show advanced options is 0 again both configured and in use, and the retest is
// still dirty.
TEST_F(ConfigurationTest, AFailedReconfigureNamesTheSettingAndLeavesAdvancedOptionsAsFound) {
  // Someone left a recovery interval RECONFIGURE refuses configured: every
  // RECONFIGURE fails with its reason. The change is put back, advanced
  // options are hidden again, and the next run still sees the difference.
  Start(ReconfigureState(90, 0));
  Passes p = RunPasses(R"x(resource "configuration" "cost threshold for parallelism" { value = 50 })x");
  EXPECT_TRUE(p.apply.Error().Message().starts_with("setting 'cost threshold for parallelism' to 50: "))
      << p.apply.Error().Message();
  EXPECT_NE(p.apply.Error().Message().find("Recovery intervals above 60 minutes"), std::string::npos);
  EXPECT_EQ(configured("cost threshold for parallelism"), 5);
  EXPECT_EQ(configured("show advanced options"), 0);
  int64_t shown = -1;
  WithState([&](sim::State& s) {
    for (const auto& cfg : s.doc()["configurations"])
      if (cfg["name"] == "show advanced options") shown = cfg.value("value_in_use", cfg.value("value", int64_t{-1}));
  });
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(p.retest.Dirty());
}

// The resource label is "memory" and its name is in capitals, yet the report uses the server's
// spelling. The -1 rule still holds: 8192 MB gives 5,120, as in the first test.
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

TEST_F(ConfigurationTest, BackupCompressionCountsOnEnterpriseAndStandard) {
  const char* text = R"x(resource "configuration" "backup compression default" { value = 1 })x";
  // Engine edition 4 is Express: the setting is only announced as ignored, and sys.configurations
  // is never read.
  Start(State(16384, 8, 4));  // Express
  auto p = RunPass(Resources(text), true);
  EXPECT_FALSE(p.Dirty());
  EXPECT_FALSE(p.Error());
  EXPECT_TRUE(p.Lines("sp_configure").empty());
  EXPECT_EQ(p.Lines("'backup compression default' ignored"),
            Texts{"[" + host() +
                  "] 'backup compression default' ignored except Enterprise, Standard and Developer Edition"});
  EXPECT_TRUE(p.Sent("sys.configurations").empty());

  // On editions 2 and 3 the setting is applied, and the retest neither differs nor prints the
  // ignored line.
  for (int edition : {2, 3}) {  // Standard, Enterprise (and Developer)
    Start(State(16384, 8, edition));
    Passes all = RunPasses(text);
    EXPECT_TRUE(all.test.Dirty()) << edition;
    EXPECT_EQ(configured("backup compression default"), 1) << edition;
    EXPECT_FALSE(all.retest.Dirty()) << edition;
    EXPECT_TRUE(all.retest.Lines("ignored").empty()) << edition;
  }
}

// A setting that needs a service restart is refused with no report line, no SQL and no scripts.
TEST_F(ConfigurationTest, ASettingThatNeedsARestartIsRefusedBeforeSending) {
  Start(State());
  auto p = RunPass(Resources(R"x(resource "configuration" "user connections" { value = 100 })x"), true);
  ASSERT_EQ(p.results.size(), 1u);
  EXPECT_TRUE(p.Lines("sp_configure: ").empty());
  EXPECT_EQ(p.Refusal(), "ormo.serverconfiguration.set: can't set options that require a service restart");
  EXPECT_TRUE(p.Lines("SQL: ").empty());
  EXPECT_TRUE(p.results[0].Scripts.empty());
}

// Each case is refused before any message and is not dirty; only the start of the refusal is
// compared. An unknown name that is close to a real one gets a suggestion.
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
      {R"x(resource "configuration" "cost treshold for parallelism" { value = 50 })x",
       "invalid configuration: 'cost treshold for parallelism'; did you mean 'cost threshold for parallelism'?"},
  };
  for (const auto& c : cases) {
    auto p = RunPass(Resources(c.text), false);
    EXPECT_TRUE(p.Refusal().starts_with(c.error)) << p.Error().Message();
    EXPECT_FALSE(p.Dirty());
    EXPECT_TRUE(p.results[0].Messages.empty());
  }
}

TEST_F(ConfigurationTest, OtherAttributesAreIgnoredAndAStatementFailureIsWrapped) {
  Start(State());
  // Any statement that starts with "DECLARE @written" fails with error 15129 and this text.
  FailStatements("DECLARE @written {any}", 15129, "'1' is not a valid value for configuration option 'clr enabled'.");
  auto p = RunPass(Resources(R"x(
    resource "configuration" "clr enabled" {
      value = 1
      comment = "turned on for the reports"
    })x"),
                   true);
  // The extra comment attribute is not refused; the pass gets as far as sending. The server's
  // error is wrapped with the setting and value, and no statement counts as run.
  EXPECT_TRUE(p.Dirty());
  EXPECT_TRUE(p.Error().Message().starts_with("setting 'clr enabled' to 1: ")) << p.Error().Message();
  EXPECT_NE(p.Error().Message().find("is not a valid value"), std::string::npos);
  EXPECT_TRUE(p.Statements().empty());
}

}  // namespace
}  // namespace tessaro::vorn
