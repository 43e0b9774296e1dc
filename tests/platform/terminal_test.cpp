#include "platform/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace tessaro::platform {
namespace {

// A pseudo-terminal: the test types on the master side; the code under
// test reads the slave side as its terminal.
class TerminalTest : public ::testing::Test {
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
  // Runs a reader in a child process and returns its pid.
  pid_t readInChild(const std::string& want) {
    pid_t pid = fork();
    if (pid == 0) {
      alarm(20);  // a reader that never returns ends here
      setpgid(0, 0);
      auto r = ReadSecretLine(slave);
      _exit(r && *r == want ? 0 : 1);
    }
    return pid;
  }

  int master = -1, slave = -1;
};

TEST_F(TerminalTest, ReadsALineWithoutEchoAndKeepsLineEditing) {
  ASSERT_TRUE(echoing());
  base::Result<std::string> got;
  std::thread reader([&] { got = ReadSecretLine(slave); });
  ASSERT_TRUE(waitQuiet());
  termios t{};
  tcgetattr(slave, &t);
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  type("s3cr\x7f" "et w\"d\n");
  reader.join();
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, "s3cet w\"d");
  EXPECT_EQ(echoed(), "");
  EXPECT_TRUE(echoing());
}

TEST_F(TerminalTest, EndOfInputBeforeAnyCharacterFails) {
  base::Result<std::string> got;
  std::thread reader([&] { got = ReadSecretLine(slave); });
  ASSERT_TRUE(waitQuiet());
  type("\x04");
  reader.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "EOF");
  EXPECT_TRUE(echoing());
}

TEST_F(TerminalTest, WhatIsNoTerminalFails) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int null = ::open("/dev/null", O_RDONLY);
  for (int fd : {fds[0], null, -1}) {
    auto got = ReadSecretLine(fd);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(base::Is(got.error(), ErrNotATerminal));
  }
  ::close(fds[0]);
  ::close(fds[1]);
  ::close(null);
}

TEST_F(TerminalTest, ASignalDuringTheReadRestoresEchoAndStillEndsTheProgram) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    pid_t pid = readInChild("never");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitQuiet()) << sig;
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(echoing()) << sig;
  }
}

TEST_F(TerminalTest, AStopRestoresEchoAndTheReadGoesOnAfterContinue) {
  pid_t pid = readInChild("pw");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitQuiet());
  ::kill(pid, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(echoing());
  ::kill(pid, SIGCONT);
  ASSERT_TRUE(waitQuiet());
  type("pw\n");
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(echoing());
  EXPECT_EQ(echoed(), "");
}

}  // namespace
}  // namespace tessaro::platform
