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
  // The change script of an advanced setting, for the setting and value.
  std::string advancedScript(const std::string& name, const std::string& v) {
    std::string q = QueryOf("configuration.advanced_script");
    q.replace(q.find("{str:name}"), 10, "'" + name + "'");
    q.replace(q.find("{str:value}"), 11, "'" + v + "'");
    return q;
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

TEST_F(Configuration, MachineFigures) {
  EXPECT_EQ(Cell(Rows(Answer(state_, QueryOf("configuration.physical_memory"))), 0, "total_physical_memory_kb").AsInt(),
            8388608);
  ResultSet cpu = Rows(Answer(state_, QueryOf("configuration.processors")));
  EXPECT_EQ(Cell(cpu, 0, "numa_nodes").AsInt(), 2);
  EXPECT_EQ(Cell(cpu, 0, "cpu_count").AsInt(), 16);
}

}  // namespace
}  // namespace tessaro::sim::test
