// The run's SID map: opened on first use only, and once for every thread.
#include "vorn/run/run_sidmap.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "testutil/counting_fs.h"
#include "vorn/config/fs.h"

namespace tessaro::vorn {
namespace {

TEST(RunSIDMap, OpensOnFirstUseOnceForEveryThread) {
  auto fs = std::make_shared<testutil::CountingFS>();
  SetFS(fs);
  {
    RunSIDMap run;
    EXPECT_EQ(fs->Mkdirs("state"), 0);  // nothing until a login resource asks
    std::vector<sidmap::SIDMap*> got(8);
    std::vector<std::thread> threads;
    for (auto& g : got)
      threads.emplace_back([&run, &g] {
        auto m = run.Open();
        g = m ? *m : nullptr;
      });
    for (auto& t : threads) t.join();
    ASSERT_NE(got[0], nullptr);
    for (auto* g : got) EXPECT_EQ(g, got[0]);
    EXPECT_EQ(fs->Mkdirs("state"), 1);
    EXPECT_EQ(fs->Reads("state/sids.sidmap"), 1);
    // The map keeps working through the view it opened on.
    SetFS(std::make_shared<base::MemFS>());
    EXPECT_FALSE((*run.Open())->Set("app", "0x01"));
    EXPECT_EQ(*fs->ReadFile("state/sids.sidmap"), "app,0x01\n");
  }
  SetFS(std::shared_ptr<base::FS>(&base::OSFS(), [](base::FS*) {}));
}

}  // namespace
}  // namespace tessaro::vorn
