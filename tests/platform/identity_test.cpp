/*
 * Compares HostName with uname's node name, and UserName with the password entry of the effective
 * user ID.
 */
#include "platform/identity.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace tessaro::platform {
namespace {

TEST(HostName, IsTheSystemsNodeName) {
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  auto name = HostName();
  ASSERT_TRUE(name.has_value()) << name.error().Message();
  EXPECT_EQ(*name, u.nodename);
  EXPECT_FALSE(name->empty());
}

TEST(UserName, IsTheEffectiveUsersAccountName) {
  auto name = UserName();
  ASSERT_TRUE(name.has_value()) << name.error().Message();
  // The effective ID, not the real one, is the account UserName must report.
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(*name, pw->pw_name);
}

}  // namespace
}  // namespace tessaro::platform
