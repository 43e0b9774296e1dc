#pragma once
// A pseudo-terminal for tests of terminal input: the test types on the
// master side; the code under test reads the slave side as its terminal.

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace tessaro::testutil {

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
  }
  void TearDown() override {
    ::close(slave);
    ::close(master);
  }

  bool echoing() {
    termios t{};
    tcgetattr(slave, &t);
    return (t.c_lflag & ECHO) != 0;
  }
  // Waits until the reader has turned echo off (at most ten seconds, so
  // that a broken reader fails the test instead of hanging it).
  bool waitQuiet() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (echoing()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  void type(const std::string& keys) { ASSERT_EQ(::write(master, keys.data(), keys.size()), ssize_t(keys.size())); }
  // Whatever the terminal wrote back so far.
  std::string echoed() {
    int flags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    fcntl(master, F_SETFL, flags);
    return out;
  }
  // Runs read on a thread, types keys once echo is off, and gives back
  // what read returned.
  template <class R, class F>
  R typedInto(F read, const std::string& keys) {
    R got;
    std::thread reader([&] { got = read(); });
    EXPECT_TRUE(waitQuiet());
    type(keys);
    reader.join();
    return got;
  }

  int master = -1, slave = -1;
};

}  // namespace tessaro::testutil
