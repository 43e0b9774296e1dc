// Server configuration: settings, sp_configure with show advanced options,
// RECONFIGURE, the change script of an advanced setting, and the machine
// figures.

#include <gtest/gtest.h>

#include "sim/catalog/answer.h"

namespace tessaro::sim::test {
namespace {

class Configuration : public ::testing::Test {
 protected:
  ResultSet setting(const std::string& name) {
    return Rows(Answer(state_, QueryOf("configuration.get"), {Text("@p1", name)}));
  }
  int64_t value(const std::string& name) { return Cell(setting(name), 0, "value").AsInt(); }
  int64_t inUse(const std::string& name) { return Cell(setting(name), 0, "value_in_use").AsInt(); }
  // The change script of a setting (plain or advanced), for the setting,
  // the value and the value put back when it fails.
  std::string changeScript(const std::string& recogniser, const std::string& name, const std::string& v,
                           const std::string& old = "0") {
    std::string q = QueryOf(recogniser);
    for (auto [hole, with] : {std::pair<std::string, std::string>{"{str:name}", name}, {"{str:value}", v},
                              {"{str:name2}", name}, {"{str:old}", old}})
      q.replace(q.find(hole), hole.size(), "'" + with + "'");
    return q;
  }
  std::string advancedScript(const std::string& name, const std::string& v, const std::string& old = "0") {
    return changeScript("configuration.advanced_script", name, v, old);
  }
  int error(const Reply& r) { return r.FirstError() ? r.FirstError()->number : 0; }
  State state_ = CatalogState();
};

TEST_F(Configuration, SettingRows) {
  ResultSet rs = setting("MAX DEGREE OF PARALLELISM");
  ASSERT_EQ(rs.rows.size(), 1u);
  EXPECT_EQ(Cell(rs, 0, "configuration_id").AsInt(), 1539);
  EXPECT_EQ(Cell(rs, 0, "value").AsInt(), 0);
  EXPECT_EQ(Cell(rs, 0, "value_in_use").AsInt(), 4);
  EXPECT_EQ(Cell(rs, 0, "is_advanced"), Value::Bool(true));
  EXPECT_EQ(Cell(setting("user connections"), 0, "is_dynamic"), Value::Bool(false));
  EXPECT_TRUE(setting("no such option").rows.empty());
  // A state without settings has the usual ones.
  state_.doc().erase("configurations");
  EXPECT_EQ(Cell(setting("max server memory (MB)"), 0, "minimum").AsInt(), 128);
}

TEST_F(Configuration, SpConfigureNeedsAdvancedOptionsShown) {
  EXPECT_EQ(error(Answer(state_, "EXEC sp_configure 'max degree of parallelism', '8'")), 15123);
  EXPECT_EQ(error(Answer(state_, "EXEC sp_configure 'show advanced option', '1'")), 0);  // a unique prefix
  EXPECT_EQ(inUse("show advanced options"), 0);
  EXPECT_EQ(error(Answer(state_, "RECONFIGURE")), 0);
  EXPECT_EQ(inUse("show advanced options"), 1);
  EXPECT_EQ(error(Answer(state_, "EXEC sp_configure 'max degree of parallelism', '8'")), 0);
  EXPECT_EQ(value("max degree of parallelism"), 8);
  EXPECT_EQ(inUse("max degree of parallelism"), 0);  // pending until RECONFIGURE
  EXPECT_EQ(error(Answer(state_, "EXEC sp_configure 'max degree of parallelism', '40000'")), 15129);
  EXPECT_EQ(error(Answer(state_, "EXEC sp_configure 'o''brien''s option', '3'")), 0);
  EXPECT_EQ(value("o'brien's option"), 3);
}

// A setting that waits for a restart: sp_configure writes its value and
// RECONFIGURE installs it, but only a restart, which nothing here does,
// puts it in use.
TEST_F(Configuration, ARestartSettingIsConfiguredAndNotInUse) {
  EXPECT_EQ(error(Answer(state_, advancedScript("user connections", "100"))), 0);
  EXPECT_EQ(value("user connections"), 100);
  EXPECT_EQ(inUse("user connections"), 0);
  EXPECT_EQ(error(Answer(state_, "RECONFIGURE")), 0);
  EXPECT_EQ(inUse("user connections"), 0);
}

TEST_F(Configuration, AdvancedScriptHidesAdvancedOptionsOnlyWhenTheyWereHidden) {
  EXPECT_EQ(error(Answer(state_, advancedScript("max server memory (MB)", "5120"))), 0);
  EXPECT_EQ(value("max server memory (MB)"), 5120);
  EXPECT_EQ(inUse("max server memory (MB)"), 5120);
  EXPECT_EQ(value("show advanced options"), 0);
  EXPECT_EQ(inUse("show advanced options"), 0);

  Answer(state_, "EXEC sp_configure 'show advanced options', '1'");
  Answer(state_, "RECONFIGURE");
  EXPECT_EQ(error(Answer(state_, advancedScript("max degree of parallelism", "2"))), 0);
  EXPECT_EQ(inUse("max degree of parallelism"), 2);
  EXPECT_EQ(inUse("show advanced options"), 1);
}

TEST_F(Configuration, ReconfigureRefusesWhatTheServerRefuses) {
  // sp_configure writes the value; RECONFIGURE refuses it and installs
  // nothing; WITH OVERRIDE takes a long recovery interval, never min server
  // memory above max server memory.
  state_.doc().erase("configurations");  // the usual settings
  Answer(state_, "EXEC sp_configure 'show advanced option', '1'");
  Answer(state_, "RECONFIGURE");
  EXPECT_EQ(error(Answer(state_, "EXEC sp_configure 'recovery interval (min)', '120'")), 0);
  EXPECT_EQ(error(Answer(state_, "EXEC sp_configure 'cost threshold for parallelism', '50'")), 0);
  Reply r = Answer(state_, "RECONFIGURE");
  ASSERT_EQ(error(r), 5807);
  EXPECT_NE(r.FirstError()->text.find("Recovery intervals above 60 minutes not recommended"), std::string::npos);
  EXPECT_EQ(value("recovery interval (min)"), 120);
  EXPECT_EQ(inUse("recovery interval (min)"), 0);
  EXPECT_EQ(inUse("cost threshold for parallelism"), 5);
  EXPECT_EQ(error(Answer(state_, "RECONFIGURE WITH OVERRIDE")), 0);
  EXPECT_EQ(inUse("recovery interval (min)"), 120);
  EXPECT_EQ(inUse("cost threshold for parallelism"), 50);
  EXPECT_EQ(error(Answer(state_, "EXEC sp_configure 'recovery interval (min)', '0'")), 0);

  EXPECT_EQ(error(Answer(state_, "EXEC sp_configure 'max server memory (MB)', '4096'")), 0);
  EXPECT_EQ(error(Answer(state_, "EXEC sp_configure 'min server memory (MB)', '8192'")), 0);
  for (const char* stmt : {"RECONFIGURE", "RECONFIGURE WITH OVERRIDE"}) {
    r = Answer(state_, stmt);
    ASSERT_EQ(error(r), 5831) << stmt;
    EXPECT_EQ(r.FirstError()->text,
              "Minimum server memory value (8192) must be less than or equal to the maximum value (4096).");
  }
  EXPECT_NE(inUse("min server memory (MB)"), 8192);
}

TEST_F(Configuration, AFailedChangeScriptPutsTheValueBackAndShowsAdvancedOptionsAsFound) {
  // A refused RECONFIGURE: the value goes back, the server's error comes
  // out, and advanced options are hidden again, in value and in use.
  state_.doc().erase("configurations");  // the usual settings
  Reply r = Answer(state_, advancedScript("recovery interval (min)", "120"));
  ASSERT_EQ(error(r), 5807);
  EXPECT_EQ(value("recovery interval (min)"), 0);
  EXPECT_EQ(inUse("recovery interval (min)"), 0);
  EXPECT_EQ(value("show advanced options"), 0);
  EXPECT_EQ(inUse("show advanced options"), 0);

  // A value refused by sp_configure was never written: nothing goes back.
  r = Answer(state_, changeScript("configuration.plain_script", "clr enabled", "7"));
  EXPECT_EQ(error(r), 15129);
  EXPECT_EQ(value("clr enabled"), 0);
  r = Answer(state_, changeScript("configuration.plain_script", "clr enabled", "1"));
  EXPECT_EQ(error(r), 0);
  EXPECT_EQ(inUse("clr enabled"), 1);

  // Someone's refused value left configured makes every RECONFIGURE fail:
  // the script fails with it, and still hides what it showed.
  for (auto& cfg : state_.doc()["configurations"])
    if (cfg["name"] == "recovery interval (min)") cfg["value"] = 90;
  r = Answer(state_, advancedScript("cost threshold for parallelism", "50", "5"));
  ASSERT_EQ(error(r), 5807);
  EXPECT_EQ(value("cost threshold for parallelism"), 5);
  EXPECT_EQ(value("show advanced options"), 0);
  EXPECT_EQ(inUse("show advanced options"), 0);
}

TEST_F(Configuration, MachineFigures) {
  EXPECT_EQ(Cell(Rows(Answer(state_, QueryOf("configuration.physical_memory"))), 0, "total_physical_memory_kb").AsInt(),
            8388608);
  ResultSet cpu = Rows(Answer(state_, QueryOf("configuration.processors")));
  EXPECT_EQ(Cell(cpu, 0, "numa_nodes").AsInt(), 2);
  EXPECT_EQ(Cell(cpu, 0, "cpu_count").AsInt(), 16);
}

}  // namespace
}  // namespace tessaro::sim::test
