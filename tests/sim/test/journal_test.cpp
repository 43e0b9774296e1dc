/*
 * Tests the journal's two limits: memory keeps only the most recent entries, within an entry count
 * and a text budget, while an opened file receives every entry as one line.
 */
#include "sim/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tessaro::sim {
namespace {

// A minimal successful batch entry; Add gives it its sequence number, which counts from 1 as the
// tests below show.
JournalEntry batch(std::string text) {
  JournalEntry e;
  e.kind = "batch";
  e.text = std::move(text);
  e.outcome = "ok";
  return e;
}

std::vector<int64_t> seqs(const Journal& j) {
  std::vector<int64_t> out;
  for (const auto& e : j.Entries()) out.push_back(e.seq);
  return out;
}

TEST(Journal, MemoryKeepsTheRecentEntriesAndTheFileKeepsEveryOne) {
  char tmpl[] = "/tmp/sim-journal-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/journal.jsonl";
  {
    Journal j(JournalLimits{3, 1u << 20});
    // OpenFile gives a false value when the file opened.
    ASSERT_FALSE(j.OpenFile(path));
    for (int i = 0; i < 5; ++i) j.Add(batch("SELECT " + std::to_string(i)));
    // Five adds are numbered 1 to 5, and a memory limit of 3 keeps 3, 4 and 5.
    EXPECT_EQ(seqs(j), (std::vector<int64_t>{3, 4, 5}));
    EXPECT_EQ(j.Entries().back().text, "SELECT 4");
  }
  std::ifstream in(path);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) ++lines;
  // The journal was destroyed at the end of its scope, so all five lines are in the file by now.
  EXPECT_EQ(lines, 5);
  std::filesystem::remove_all(tmpl);
}

TEST(Journal, LongTextsAreDroppedOldestFirstButTheNewestStays) {
  Journal j(JournalLimits{1000, 4096});
  j.Add(batch("SELECT 1"));
  j.Add(batch(std::string(3000, 'x')));
  // 8 + 3000 bytes of text fit the 4096-byte budget.
  EXPECT_EQ(seqs(j), (std::vector<int64_t>{1, 2}));
  j.Add(batch(std::string(3000, 'y')));
  // Adding 3000 more gives 6008; dropping entry 1 leaves 6000, still too much, so entry 2 goes
  // too.
  EXPECT_EQ(seqs(j), (std::vector<int64_t>{3}));
  j.Add(batch(std::string(10000, 'z')));  // larger than the whole budget
  // Alone it exceeds the budget, yet the newest entry is always kept.
  EXPECT_EQ(seqs(j), (std::vector<int64_t>{4}));
  j.Add(batch("SELECT 2"));
  // The short entry pushes out the oversized one.
  EXPECT_EQ(seqs(j), (std::vector<int64_t>{5}));
}

}  // namespace
}  // namespace tessaro::sim
