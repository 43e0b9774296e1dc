/*
 * Tests ReadSecretLine against the pseudo-terminal of the PtyTest fixture. The reader runs either
 * in a thread or in a forked child, and the test waits for waitQuiet before it types into the
 * terminal. It then checks the line returned, that nothing typed was echoed, and that echo is on
 * again afterwards. The signal tests fork the reader and read through waitpid how the child ended
 * or stopped.
 */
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

#include "testutil/pty.h"

namespace tessaro::platform {
namespace {

class TerminalTest : public testutil::PtyTest {
 protected:
  // Runs a reader in a child process and returns its pid.
  pid_t readInChild(const std::string& want) {
    pid_t pid = fork();
    if (pid == 0) {
      alarm(20);  // a reader that never returns ends here
      setpgid(0, 0);
      // The exit status is 0 only when the read succeeds and returns exactly want. Any error or
      // other text gives 1, which WEXITSTATUS checks in the stop test.
      auto r = ReadSecretLine(slave);
      _exit(r && *r == want ? 0 : 1);
    }
    return pid;
  }

};

TEST_F(TerminalTest, ReadsALineWithoutEchoAndKeepsLineEditing) {
  ASSERT_TRUE(echoing());
  base::Result<std::string> got;
  // got is written only by the thread and read only after join.
  std::thread reader([&] { got = ReadSecretLine(slave); });
  ASSERT_TRUE(waitQuiet());
  termios t{};
  tcgetattr(slave, &t);
  // Canonical mode is still set while the reader waits, so the kernel keeps its line editing.
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  // Line editing removes the r, which gives the expected "s3cet w\"d". The newline ends the line
  // and is not part of the result.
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
  // Typed before any text, this ends input. The read reports the error "EOF" and still turns echo
  // back on.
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
  // A pipe, /dev/null and the invalid descriptor -1 all fail with ErrNotATerminal.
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
    // The child must die of the very signal sent, not exit on its own, after echo is put back.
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
  // WUNTRACED makes waitpid report the stop, not only the exit.
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(echoing());
  ::kill(pid, SIGCONT);
  // After continuing, the reader waits again, so the typed line is read and not echoed.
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
