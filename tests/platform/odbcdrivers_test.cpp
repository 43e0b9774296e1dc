/*
 * Tests InstalledODBCDrivers against a driver file written into the process's private unixODBC
 * folder. Names must come back in file order, and a list larger than a first read buffer must
 * arrive whole. A list too long for the installer is refused with ErrODBCDriverListTooLong, and an
 * absent file gives an empty list.
 */
#include "platform/odbcdrivers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/format.h"
#include "platform/odbcsysini.h"

namespace tessaro::platform {
namespace {

using ODBCDriversTest = testutil::ODBCSysIniTest;

TEST_F(ODBCDriversTest, ListsTheDriversInFileOrder) {
  // The names are not in alphabetical order, so only file order matches.
  ASSERT_FALSE(ini_.WriteDrivers({"Zeta Driver", "ODBC Driver 18 for SQL Server"}));
  auto names = InstalledODBCDrivers();
  ASSERT_TRUE(names.has_value()) << names.error().Message();
  EXPECT_EQ(*names, (std::vector<std::string>{"Zeta Driver", "ODBC Driver 18 for SQL Server"}));
}

TEST_F(ODBCDriversTest, ReadsAListLargerThanTheFirstBuffer) {
  std::vector<std::string> many;
  // 1000 names of 18 characters come to about 19,000 bytes with separators.
  for (int i = 0; i < 1000; ++i) many.push_back(base::Sprintf("Driver number %04d", i));
  ASSERT_FALSE(ini_.WriteDrivers(many));
  auto names = InstalledODBCDrivers();
  ASSERT_TRUE(names.has_value()) << names.error().Message();
  EXPECT_EQ(*names, many);
}

TEST_F(ODBCDriversTest, RefusesAListTheInstallerWouldCut) {
  // 4000 names of 30 characters, about 124,000 bytes with separators, more than the installer
  // hands over.
  ASSERT_FALSE(ini_.WriteDrivers(testutil::ODBCSysIni::TooManyDrivers()));
  auto names = InstalledODBCDrivers();
  ASSERT_FALSE(names.has_value());
  EXPECT_TRUE(base::Is(names.error(), ErrODBCDriverListTooLong));
}

TEST_F(ODBCDriversTest, NoDriverFileMeansNoDrivers) {
  // The file is removed, not emptied, so the absent-file case is the one checked.
  std::filesystem::remove(ini_.DriverFile());
  auto names = InstalledODBCDrivers();
  ASSERT_TRUE(names.has_value()) << names.error().Message();
  EXPECT_TRUE(names->empty());
}

}  // namespace
}  // namespace tessaro::platform
