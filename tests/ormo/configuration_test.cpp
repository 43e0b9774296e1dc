// Server configuration settings: the reader, the change script and the
// suggested memory and parallelism.

#include "ormo/configuration.h"

#include <gtest/gtest.h>

#include "ormo/catalog_sim.h"

namespace tessaro::ormo {
namespace {

class Configuration : public testing::CatalogSim {
 protected:
  // Reads one setting and fails the test on any error, so callers always get back a filled value.
  ServerConfiguration read(const std::string& name) {
    auto [c, err] = GetConfiguration(srv(), name);
    EXPECT_FALSE(err) << err.Message();
    return c;
  }
  // Runs the one script that sets name to value.
  void set(const std::string& name, std::int64_t value) {
    // Each script carries the database it runs in and its statement; exactly one is required here,
    // and it is run on the simulated server.
    auto scripts = read(name).Script(value);
    ASSERT_TRUE(scripts) << scripts.error().Message();
    ASSERT_EQ(scripts->size(), 1u);
    ASSERT_FALSE(server_->Execute((*scripts)[0].Database, (*scripts)[0].Statement));
  }
};

TEST_F(Configuration, ReadsOneSetting) {
  ServerConfiguration c = read("max degree of parallelism");
  EXPECT_EQ(c.ID, 1539);
  EXPECT_EQ(c.Name, "max degree of parallelism");
  EXPECT_EQ(c.Value, 0);
  EXPECT_EQ(c.ValueInUse, 4);
  EXPECT_EQ(c.Minimum, 0);
  EXPECT_EQ(c.Maximum, 32767);
  EXPECT_TRUE(c.Dynamic);
  EXPECT_TRUE(c.Advanced);
  EXPECT_EQ(c.Description, "maximum degree of parallelism");

  // An unknown name is an error, yet the value returned still holds the server handle, so the
  // machine-based suggestions can still be asked from it.
  auto [missing, err] = GetConfiguration(srv(), "no such option");
  EXPECT_EQ(err.Message(), "invalid configuration: 'no such option'");
  EXPECT_EQ(missing.Name, "");
  EXPECT_EQ(missing.GetDynamicMaxMem().value_or(0), 5120);  // the handle is set all the same
}

TEST_F(Configuration, SettingsAreAnsweredFromOneReadOfThemAll) {
  EXPECT_EQ(read("max degree of parallelism").ID, 1539);
  EXPECT_EQ(read("max server memory (MB)").Name, "max server memory (MB)");
  EXPECT_EQ(GetConfiguration(srv(), "no such option").err.Message(), "invalid configuration: 'no such option'");
  // A misspelt name is refused with the nearest setting, from the same read.
  EXPECT_EQ(GetConfiguration(srv(), "max degree of paralelism").err.Message(),
            "invalid configuration: 'max degree of paralelism'; did you mean 'max degree of parallelism'?");
  // The four look-ups above, both refused names among them, were served from a single read of the
  // whole configuration catalog.
  EXPECT_EQ(Answered("configuration.all").size(), 1u);
  EXPECT_EQ(Answered("configuration.get").size(), 0u);
  // A name the server may match in another case is asked for by name.
  EXPECT_EQ(read("MAX DEGREE OF PARALLELISM").Name, "max degree of parallelism");
  // A name in another case than the server's is not matched against that read; it goes out as a
  // single-setting query.
  EXPECT_EQ(Answered("configuration.get").size(), 1u);
}

TEST_F(Configuration, FailedReadIsWrapped) {
  // A catalog that cannot be read whole is asked for by name.
  Fail("configuration.all");
  Fail("configuration.get");
  // The error reaches the caller only when the whole read and the single query both fail, and it
  // then carries the "db.get: " prefix.
  EXPECT_TRUE(GetConfiguration(srv(), "max degree of parallelism").err.Message().starts_with("db.get: "));
}

TEST_F(Configuration, ScriptChecksInOrder) {
  ServerConfiguration c;
  c.Name = "cost threshold for parallelism";
  c.Value = 5;
  c.ValueInUse = 5;
  c.Minimum = 0;
  c.Maximum = 32767;
  c.Dynamic = true;
  struct Case {
    std::string name;
    bool dynamic;
    std::int64_t value;
    std::string error;  // "" for no error
    size_t scripts;
  };
  // The rows show the order of checks: an empty name, then a setting that is not dynamic, are
  // refused before the value is looked at; a value equal to Value gives no script and no error;
  // then come the minimum and maximum; last is the 500 MB floor, which compares the name exactly,
  // so a differently cased name passes.
  for (const auto& t : std::vector<Case>{
           {"", false, 5, "invalid name: empty", 0},
           {"cost threshold for parallelism", false, 5, "can't set options that require a service restart", 0},
           {"cost threshold for parallelism", true, 5, "", 0},
           {"cost threshold for parallelism", true, -1, "value: -1 is below minimum: 0", 0},
           {"cost threshold for parallelism", true, 32768, "value: 32768 is above maximum: 32767", 0},
           {"cost threshold for parallelism", true, 0, "", 1},
           {"cost threshold for parallelism", true, 32767, "", 1},
           {"max server memory (MB)", true, 499, "tessaro prohibits 'max server memory (MB)' below 500; value: 499", 0},
           {"max server memory (MB)", true, 500, "", 1},
           {"Max Server Memory (MB)", true, 499, "", 1},
       }) {
    c.Name = t.name;
    c.Dynamic = t.dynamic;
    auto scripts = c.Script(t.value);
    if (t.error.empty()) {
      ASSERT_TRUE(scripts) << t.name << " " << t.value << ": " << scripts.error().Message();
      EXPECT_EQ(scripts->size(), t.scripts) << t.name << " " << t.value;
    } else {
      ASSERT_FALSE(scripts) << t.name << " " << t.value;
      EXPECT_EQ(scripts.error().Message(), t.error);
    }
  }
}

TEST_F(Configuration, ScriptStatements) {
  ServerConfiguration plain;
  plain.Name = "o'brien's option";
  plain.Maximum = 10;
  plain.Dynamic = true;
  auto s = plain.Script(3);
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)[0].Database, "master");
  // The @written flag makes the catch block put the old Value back only if sp_configure already
  // ran; plain.Value is 0, hence '0'. THROW then re-raises the original error.
  EXPECT_EQ((*s)[0].Statement,
            "DECLARE @written INT = 0; BEGIN TRY EXEC sp_configure 'o''brien''s option', '3'; SET @written = 1; "
            "RECONFIGURE; END TRY BEGIN CATCH IF @written = 1 EXEC sp_configure 'o''brien''s option', '0'; THROW; "
            "END CATCH; ");

  ServerConfiguration adv = plain;
  adv.Name = "max server memory (MB)";
  adv.Maximum = 2147483647;
  adv.Advanced = true;
  adv.Value = 4096;
  // For an advanced setting the current value of show advanced options is read first. It is turned
  // on only when it was 0, and turned off again both after success and in the catch block; the
  // rollback restores Value 4096.
  EXPECT_EQ(adv.Script(8192)->Scripts[0].Statement,
            "DECLARE @written INT = 0, @show_advanced INT = (SELECT CAST(value_in_use AS INT) FROM sys.configurations "
            "WHERE [name] = 'show advanced options'); BEGIN TRY "
            "IF @show_advanced = 0 BEGIN EXEC sp_configure 'show advanced option', '1'; RECONFIGURE; END; "
            "EXEC sp_configure 'max server memory (MB)', '8192'; SET @written = 1; RECONFIGURE; "
            "IF @show_advanced = 0 BEGIN EXEC sp_configure 'show advanced option', '0'; RECONFIGURE; END; "
            "END TRY BEGIN CATCH IF @written = 1 EXEC sp_configure 'max server memory (MB)', '4096'; "
            "IF @show_advanced = 0 BEGIN EXEC sp_configure 'show advanced option', '0'; RECONFIGURE; END; "
            "THROW; END CATCH; ");
}

TEST_F(Configuration, ScriptsChangeTheServer) {
  set("o'brien's option", 7);
  EXPECT_EQ(read("o'brien's option").ValueInUse, 7);

  set("max server memory (MB)", 8192);
  EXPECT_EQ(read("max server memory (MB)").ValueInUse, 8192);
  EXPECT_EQ(read("show advanced options").ValueInUse, 0);  // hidden again, as before

  set("show advanced options", 1);
  set("max degree of parallelism", 6);
  EXPECT_EQ(read("max degree of parallelism").ValueInUse, 6);
  EXPECT_EQ(read("show advanced options").ValueInUse, 1);  // left shown
}

TEST_F(Configuration, MaxMemoryTable) {
  struct Case {
    std::int64_t mb, want;
  };
  // Read as the memory kept back, 8192 keeps 3072, 32768 keeps 7168 and 131072 keeps 19456; 4096
  // and 4097 differ by one in the result, so there is no jump at 4096.
  for (const auto& c : std::vector<Case>{{2048, 1024},
                                         {4096, 2048},
                                         {4097, 2049},
                                         {8192, 5120},
                                         {16384, 11264},
                                         {32768, 25600},
                                         {65536, 54272},
                                         {131072, 111616}})
    EXPECT_EQ(calcMaxMemory(c.mb), c.want) << c.mb;
}

TEST_F(Configuration, MaxDopTable) {
  struct Case {
    std::int64_t nodes, cpus, want;
  };
  // The rows match processors per node capped at 8 and never below 1: 2 nodes with 12 CPUs give 6,
  // 4 nodes with 8 give 2, 8 nodes with 4 give 1, 0 nodes count as one, and 0 CPUs still give 1.
  for (const auto& c : std::vector<Case>{
           {1, 4, 4}, {1, 16, 8}, {2, 12, 6}, {2, 16, 8}, {4, 8, 2}, {0, 4, 4}, {8, 4, 1}, {1, 0, 1}})
    EXPECT_EQ(calcMaxDop(c.nodes, c.cpus), c.want) << c.nodes << " nodes, " << c.cpus << " cpus";
}

TEST_F(Configuration, DynamicValuesFromTheMachine) {
  ServerConfiguration c = read("max server memory (MB)");
  // Both suggestions come from machine facts the simulator reports, not from the setting read, so
  // any setting gives the same numbers.
  EXPECT_EQ(c.GetDynamicMaxMem().value_or(-1), 5120);  // 8 GB
  EXPECT_EQ(c.GetDynamicMaxDop().value_or(-1), 8);     // 2 nodes, 16 processors

  sim::State st = CatalogState();
  // 2097152 KB is 2048 MB, which gives 1024 by the memory table; 2 CPUs with 0 NUMA nodes give 2.
  st.doc()["os"] = {{"physical_memory_kb", 2097152}, {"cpu_count", 2}, {"numa_nodes", 0}};
  Start(std::move(st));
  c = read("max degree of parallelism");
  EXPECT_EQ(c.GetDynamicMaxMem().value_or(-1), 1024);
  EXPECT_EQ(c.GetDynamicMaxDop().value_or(-1), 2);

  // The setting was read before these failures, yet both suggestions now fail with "db.get: ", so
  // the machine facts are queried on each call.
  Fail("configuration.physical_memory");
  Fail("configuration.processors");
  EXPECT_TRUE(c.GetDynamicMaxMem().error().Message().starts_with("db.get: "));
  EXPECT_TRUE(c.GetDynamicMaxDop().error().Message().starts_with("db.get: "));
}

}  // namespace
}  // namespace tessaro::ormo
