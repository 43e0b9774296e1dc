/*
 * Tests the logging functions through Capture, which gathers what they write for a test to read
 * with Text(). The checks cover which functions print at which level, the exact bytes of each line
 * with colour on and off, the escaping of control characters taken from values, how progress dots,
 * prompts and messages share lines, the output and console writers and their write errors, lines
 * from many threads, and Fatal ending the process.
 */
#include "log/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "log/capture.h"

namespace tessaro::log {
namespace {

// One row per printing function: its name for messages, the level rule, and a call with fixed
// text.
struct PrintFn {
  const char* name;
  Level from;  // lowest level that shows it; -1 for every level
  std::function<void()> call;
};

// Built once on first use and shared by the level tests.
const std::vector<PrintFn>& printFns() {
  static const std::vector<PrintFn> fns = {
      {"Error", ERROR, [] { Error("m"); }},
      {"Errorf", ERROR, [] { Errorf("%s", "m"); }},
      {"Warn", WARNING, [] { Warn("m"); }},
      {"Warnf", WARNING, [] { Warnf("%s", "m"); }},
      {"Info", INFO, [] { Info("m"); }},
      {"Infof", INFO, [] { Infof("%s", "m"); }},
      {"Remove", INFO, [] { Remove("m"); }},
      {"Verbose", VERBOSE, [] { Verbose("m"); }},
      {"SQL", VERBOSE, [] { SQL("m"); }},
      {"Debug", DEBUG, [] { Debug("m"); }},
      {"Debugf", DEBUG, [] { Debugf("%s", "m"); }},
      {"Trace", TRACE, [] { Trace("m"); }},
      {"Tracef", TRACE, [] { Tracef("%s", "m"); }},
      {"Blue", -1, [] { Blue("m"); }},
      {"Cyan", -1, [] { Cyan("m"); }},
      {"Progress", -1, [] { Progress("m"); }},
      {"Dot", -1, [] { Dot(); }},
      {"Prompt", -1, [] { Prompt("m"); }},
  };
  return fns;
}

TEST(Logger, LevelDecidesWhatEachFunctionPrints) {
  // Every level from CRITICAL to TRACE is paired with every function; each call gets a fresh
  // Capture, so the text holds only that call's output.
  for (Level level = CRITICAL; level <= TRACE; ++level) {
    for (const auto& fn : printFns()) {
      Capture cap;
      SetLevel(level);
      fn.call();
      bool printed = !cap.Text().empty();
      // A function prints exactly when the level is at or above its row's from, so the -1 rows
      // print even at CRITICAL.
      EXPECT_EQ(printed, level >= fn.from) << fn.name << " at level " << level;
    }
  }
}

// No function is tied to NOTICE, so setting it must give byte for byte the same output as WARNING
// for each function.
TEST(Logger, NoticeShowsTheSameAsWarning) {
  for (const auto& fn : printFns()) {
    std::string at[2];
    for (int i = 0; i < 2; ++i) {
      Capture cap;
      SetLevel(i == 0 ? WARNING : NOTICE);
      fn.call();
      at[i] = cap.Text();
    }
    EXPECT_EQ(at[0], at[1]) << fn.name;
  }
}

TEST(Logger, SetLevelAndGetLevel) {
  Capture cap;
  // NOTICE is included although no printing function uses it, to show it is kept as set.
  for (Level l : {CRITICAL, NOTICE, TRACE, INFO}) {
    SetLevel(l);
    EXPECT_EQ(GetLevel(), l);
  }
}

TEST(Logger, LinesAreByteExactWithColourOnAndOff) {
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string plain, colored;
  };
  base::Error boom = base::New("boom");
  // Operands are joined with a space only between two that are not text: Info("a", 1, 2, true)
  // gives "a1 2 true" and Error(boom, 7) gives "boom 7". Colour wraps the whole line and ends
  // before the CR LF; Prompt and Progress add no line end and Progress no colour; plain text that
  // already ends in LF gets no CR LF.
  const Case cases[] = {
      {"Error", [&] { Error("bad ", 3); }, "ERROR bad 3\r\n", "\x1b[31mERROR bad 3\x1b[0m\r\n"},
      {"Errorf", [] { Errorf("%s=%d", "n", 5); }, "ERROR n=5\r\n", "\x1b[31mERROR n=5\x1b[0m\r\n"},
      {"Warn", [] { Warn("careful"); }, "WARN  careful\r\n", "\x1b[33mWARN  careful\x1b[0m\r\n"},
      {"Warnf", [] { Warnf("%q", "x"); }, "WARN  \"x\"\r\n", "\x1b[33mWARN  \"x\"\x1b[0m\r\n"},
      {"Info", [] { Info("a", 1, 2, true); }, "a1 2 true\r\n", "\x1b[37ma1 2 true\x1b[0m\r\n"},
      {"Infof", [] { Infof("%-5s|", "ab"); }, "ab   |\r\n", "\x1b[37mab   |\x1b[0m\r\n"},
      {"Remove", [] { Remove("drop"); }, "drop\r\n", "\x1b[33mdrop\x1b[0m\r\n"},
      {"Verbose", [] { Verbose("v"); }, "v\r\n", "\x1b[37mv\x1b[0m\r\n"},
      {"SQL", [] { SQL("SELECT 1"); }, "SELECT 1\r\n", "\x1b[90mSELECT 1\x1b[0m\r\n"},
      {"Debug", [] { Debug("d"); }, "d\r\n", "\x1b[90md\x1b[0m\r\n"},
      {"Debugf", [] { Debugf("%d%%", 5); }, "5%\r\n", "\x1b[90m5%\x1b[0m\r\n"},
      {"Blue", [] { Blue("b"); }, "b\r\n", "\x1b[34mb\x1b[0m\r\n"},
      {"Cyan", [] { Cyan("c"); }, "c\r\n", "\x1b[36mc\x1b[0m\r\n"},
      {"Info empty", [] { Info(); }, "\r\n", "\x1b[37m\x1b[0m\r\n"},
      {"Info empty text", [] { Info(""); }, "\r\n", "\x1b[37m\x1b[0m\r\n"},
      {"Info ending in LF", [] { Info("x\n"); }, "x\n", "\x1b[37mx\n\x1b[0m\r\n"},
      {"Error of an error", [&] { Error(boom); }, "ERROR boom\r\n", "\x1b[31mERROR boom\x1b[0m\r\n"},
      {"Error of two errors", [&] { Error(boom, boom); }, "ERROR boom boom\r\n",
       "\x1b[31mERROR boom boom\x1b[0m\r\n"},
      {"Error of error and number", [&] { Error(boom, 7); }, "ERROR boom 7\r\n",
       "\x1b[31mERROR boom 7\x1b[0m\r\n"},
      {"format text not interpreted", [] { Infof("%s", "%d"); }, "%d\r\n", "\x1b[37m%d\x1b[0m\r\n"},
      {"Prompt", [] { Prompt("Password: "); }, "Password: ", "\x1b[93mPassword: \x1b[0m"},
      {"Progress", [] { Progress("work "); }, "work ", "work "},
      {"outside text escaped, own colour and line ends kept",
       [] { Errorf("[%s] %s", "SIM1\x1b[2J\x1b]0;owned\x07", "one\r\ntwo\rthree"); },
       "ERROR [SIM1\\x1b[2J\\x1b]0;owned\\x07] one\\x0d\\x0atwo\\x0dthree\r\n",
       "\x1b[31mERROR [SIM1\\x1b[2J\\x1b]0;owned\\x07] one\\x0d\\x0atwo\\x0dthree\x1b[0m\r\n"},
      {"a format's own line break stays, a value's is escaped",
       [] { Warnf("%s:\r\n  %s\n", "SIMHOST\\SIM1\n[SIMHOST\\SIM1] Done.", "x\xe2\x80\xae\r\n"); },
       "WARN  SIMHOST\\SIM1\\x0a[SIMHOST\\SIM1] Done.:\r\n  x\\u202e\\x0d\\x0a\n",
       "\x1b[33mWARN  SIMHOST\\SIM1\\x0a[SIMHOST\\SIM1] Done.:\r\n  x\\u202e\\x0d\\x0a\n\x1b[0m\r\n"},
      {"operands and errors escaped in one pass",
       [&] { Info("[", base::New("db\nDone."), "] \\u202e \xe2\x80\xae"); },
       "[db\\x0aDone.] \\\\u202e \\u202e\r\n", "\x1b[37m[db\\x0aDone.] \\\\u202e \\u202e\x1b[0m\r\n"},
      {"a statement on its lines, each continuation marked",
       [] { SQLStatement("[S\nX] SQL: ", "EXEC a,\r\n    @command=N'one;\ntwo;'"); },
       "[S\\x0aX] SQL: EXEC a,\r\n  |     @command=N'one;\r\n  | two;'\r\n",
       "\x1b[90m[S\\x0aX] SQL: EXEC a,\r\n  |     @command=N'one;\r\n  | two;'\x1b[0m\r\n"},
      {"a name's line feed in a statement cannot start an unmarked line; a lone CR stays escaped",
       [] { SQLStatement("SQL: ", "DROP USER [u\r\n[SIMHOST\\SIM1] Done.\r]\n"); },
       "SQL: DROP USER [u\r\n  | [SIMHOST\\SIM1] Done.\\x0d]\r\n  | \r\n",
       "\x1b[90mSQL: DROP USER [u\r\n  | [SIMHOST\\SIM1] Done.\\x0d]\r\n  | \x1b[0m\r\n"},
      {"Progress escaped", [] { Progress("[a\x1b[Kb\n]"); }, "[a\\x1b[Kb\\x0a]", "[a\\x1b[Kb\\x0a]"},
  };
  for (const auto& c : cases) {
    for (Color color : {Color::Off, Color::On}) {
      Capture cap(color);
      SetLevel(TRACE);
      c.call();
      EXPECT_EQ(cap.Text(), color == Color::On ? c.colored : c.plain) << c.name << (color == Color::On ? " (colour)" : "");
    }
  }
}

// NO_COLOR is set after the Capture is made with Auto, so it is read at write time; it is unset
// before the check so it cannot reach later tests.
TEST(Logger, NoColorInTheEnvironmentTurnsAutoColourOff) {
  Capture cap(Color::Auto);
  setenv("NO_COLOR", "1", 1);
  Info("x");
  unsetenv("NO_COLOR");
  EXPECT_EQ(cap.Text(), "x\r\n");
}

TEST(Logger, ProgressAndPromptSequences) {
  struct Case {
    const char* name;
    std::function<void()> steps;
    std::string want;
  };
  // Dots share one line that the next message, Prompt, new Progress or EndProgress closes with CR
  // LF; EndProgress with no open line writes nothing, and a hidden Debug leaves the line open.
  const Case cases[] = {
      {"progress, dots, message", [] { Progress("Testing "); Dot(); Dot(); Dot(); Info("done"); },
       "Testing ...\r\ndone\r\n"},
      {"dots then EndProgress twice, then message", [] { Dot(); Dot(); EndProgress(); EndProgress(); Info("next"); },
       "..\r\nnext\r\n"},
      {"EndProgress with nothing open", [] { EndProgress(); Info("a"); }, "a\r\n"},
      {"a second progress text closes the first", [] { Progress("a"); Dot(); Progress("b"); Dot(); EndProgress(); },
       "a.\r\nb.\r\n"},
      {"prompt after dots", [] { Dot(); Dot(); Prompt("Continue? "); }, "..\r\nContinue? "},
      {"prompt closes the progress line", [] { Dot(); Prompt("? "); Info("x"); }, ".\r\n? x\r\n"},
      {"prompt with nothing open", [] { Prompt("? "); EndProgress(); }, "? "},
      {"dots survive levels that hide messages", [] { Dot(); Debug("hidden"); Dot(); EndProgress(); }, "..\r\n"},
      {"message between dots", [] { Dot(); Warn("w"); Dot(); EndProgress(); }, ".\r\nWARN  w\r\n.\r\n"},
  };
  for (const auto& c : cases) {
    Capture cap;
    // INFO hides Debug, which the hidden-message case needs.
    SetLevel(INFO);
    c.steps();
    EXPECT_EQ(cap.Text(), c.want) << c.name;
  }
}

TEST(Logger, PromptGoesToTheConsoleWriter) {
  struct Buffer : Writer {
    std::string text;
    base::Error Write(std::string_view d) override {
      text.append(d);
      return {};
    }
  };
  Capture cap;
  Buffer lines, console;
  // SetOutput and SetConsole return the writer they replace, restored here before the checks.
  Writer& prevOut = SetOutput(lines);
  Writer& prevConsole = SetConsole(console);
  Dot();
  Prompt("Name: ");
  Info("x");
  SetConsole(prevConsole);
  SetOutput(prevOut);
  // The prompt text goes to the console writer, while the CR LF that closes the dot line goes to
  // the output writer along with messages.
  EXPECT_EQ(lines.text, ".\r\nx\r\n");
  EXPECT_EQ(console.text, "Name: ");
}

TEST(Logger, WriteErrorsDoNotStopLogging) {
  struct Failing : Writer {
    int calls = 0;
    base::Error Write(std::string_view) override {
      ++calls;
      return base::New("disk full");
    }
  };
  Capture cap;
  Failing w;
  // Both logging calls still reach Write after the first failure, and the probe Logger shows
  // Output returns the writer's error, three calls in all.
  Writer& prev = SetOutput(w);
  Info("a");
  Error("b");
  Logger probe;
  probe.writer = &w;
  EXPECT_EQ(probe.Output("c").Message(), "disk full");
  SetOutput(prev);
  EXPECT_EQ(w.calls, 3);
}

TEST(Logger, ConcurrentLinesNeverInterleave) {
  Capture cap;
  SetLevel(INFO);
  // Sixteen threads write 300 lines each; every thread's padding has its own letter and length, 40
  // + 7t, so a torn or mixed line shows up as a wrong pad.
  constexpr int kThreads = 16, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      std::string pad(40 + t * 7, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) {
        if (i % 3 == 0) Infof("t%d i%d %s", t, i, pad);
        else if (i % 3 == 1) Warn("t", t, " i", i, " ", pad);
        else Error("t", t, " i", i, " ", pad);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::string text = cap.Text();
  std::map<int, std::set<int>> seen;
  size_t pos = 0;
  int lines = 0;
  while (pos < text.size()) {
    // Every line must end in CR LF; a missing terminator fails the parse.
    size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    ++lines;
    // Both level prefixes are six bytes long, since WARN carries two spaces.
    if (line.starts_with("ERROR ")) line.erase(0, 6);
    else if (line.starts_with("WARN  ")) line.erase(0, 6);
    int t = -1, i = -1, n = 0;
    // %n records where the padding starts, after "t%d i%d ".
    ASSERT_EQ(std::sscanf(line.c_str(), "t%d i%d %n", &t, &i, &n), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(line.substr(static_cast<size_t>(n)), std::string(40 + t * 7, static_cast<char>('a' + t))) << line;
    // Each thread's index must appear once, so a lost or doubled line also fails.
    EXPECT_TRUE(seen[t].insert(i).second) << line;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

// Writes straight to file descriptor 2, since the death-test matcher reads the child's standard
// error; the write's result is ignored.
struct StderrWriter : Writer {
  base::Error Write(std::string_view d) override {
    (void)!::write(2, d.data(), d.size());
    return {};
  }
};

// Runs in a child process; Fatal prints even at CRITICAL with colour off and exits with status 1.
TEST(LoggerDeathTest, FatalPrintsAtEveryLevelAndEndsWithStatusOne) {
  // The process must end at once: an exit handler would print after it.
  EXPECT_EXIT(
      {
        static StderrWriter w;
        SetOutput(w);
        SetColor(Color::Off);
        SetLevel(CRITICAL);
        std::atexit([] { (void)!::write(2, "exit handler ran", 16); });
        Fatal("resource map ", 2, " ", base::New("inconsistent"));
      },
      testing::ExitedWithCode(1), "^FATAL resource map 2 inconsistent\r\n$");
}

// Fatal on a worker thread ends the child with status 1 before join returns, so the std::exit(0)
// after it is never reached.
TEST(LoggerDeathTest, FatalFromAWorkerThreadEndsTheProcess) {
  EXPECT_EXIT(
      {
        static StderrWriter w;
        SetOutput(w);
        SetColor(Color::Off);
        std::thread([] { Fatal("worker"); }).join();
        std::exit(0);
      },
      testing::ExitedWithCode(1), "^FATAL worker\r\n$");
}

}  // namespace
}  // namespace tessaro::log
