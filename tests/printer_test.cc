// The printer device: exact bytes to a file or a command, and failures that are reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "services/dos/dos.h"

namespace fs = std::filesystem;

namespace {

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/spool_printer_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

// Every byte value, line ends and the end-of-file mark among them.
std::string all_bytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes + "\r\n\x1a\xcd\xcd\r\n";
}

TEST_F(PrinterTest, AFileIsAppendedToWithExactlyTheBytes) {
  const std::string path = dir_ + "/PRINTER.TXT";
  std::ofstream(path, std::ios::binary) << "earlier job\n";
  {
    Printer p(path);
    EXPECT_TRUE(p.write(all_bytes()));
    EXPECT_TRUE(p.write(""));
    EXPECT_TRUE(p.flush());
    EXPECT_TRUE(p.write("tail"));
    EXPECT_TRUE(p.close());
  }
  EXPECT_EQ(read(path), "earlier job\n" + all_bytes() + "tail");
}

TEST_F(PrinterTest, NothingPrintedLeavesNoFile) {
  const std::string path = dir_ + "/PRINTER.TXT";
  {
    Printer p(path);
    EXPECT_TRUE(p.flush());
    EXPECT_TRUE(p.close());
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(PrinterTest, ALongJobArrivesWholeThroughAFullBuffer) {
  const std::string path = dir_ + "/P.TXT";
  std::string expected;
  {
    Printer p(path);
    for (int i = 0; i < 30000; ++i) {
      const std::string line = std::to_string(i) + " Summer Hits " + std::string(60, '=') + "\r\n";
      expected += line;
      ASSERT_TRUE(p.write(line));
    }
    // Part of it went out when the buffer filled.
    EXPECT_GT(fs::file_size(path), 0u);
  }  // the destructor flushes the rest
  EXPECT_EQ(read(path), expected);
}

// A piece as large as the buffer goes out without it, when the buffer is empty: whichever
// way each write takes, file and pipe get the bytes in order.
TEST_F(PrinterTest, WritesLargeAndSmallArriveInOrder) {
  const std::string out = dir_ + "/out";
  for (const std::string& target : {out, "|cat >> '" + out + "'"}) {
    SCOPED_TRACE(target);
    fs::remove(out);
    std::string expected;
    Printer p(target);
    for (size_t size : {Printer::piece, size_t{5}, Printer::piece + 7, size_t{3} << 20, size_t{1},
                        Printer::piece - 1, size_t{2}}) {
      std::string bytes;
      for (size_t i = 0; bytes.size() < size; ++i) bytes += std::to_string(expected.size() + i);
      bytes.resize(size);
      expected += bytes;
      ASSERT_TRUE(p.write(bytes));
    }
    EXPECT_TRUE(p.close());
    EXPECT_EQ(read(out), expected);
  }
}

TEST_F(PrinterTest, APipeTakesTheBytesAndEachJobRunsTheCommandAgain) {
  const std::string out = dir_ + "/out";
  Printer p("|cat >> '" + out + "'");
  EXPECT_TRUE(p.write(all_bytes()));
  EXPECT_TRUE(p.close());
  EXPECT_EQ(read(out), all_bytes());
  EXPECT_TRUE(p.write("second job"));
  EXPECT_TRUE(p.close());
  EXPECT_EQ(read(out), all_bytes() + "second job");
}

TEST_F(PrinterTest, FailuresAreReportedAndLaterBytesDropped) {
  struct Case {
    std::string target;
    int dos_error;
    std::string cause_starts;
  };
  const Case cases[] = {
      {"|cat >/dev/null; exit 3", 29, "write fault: the printer command ended with status 3"},
      {"|cat >/dev/null; kill -9 $$", 29, "write fault: the printer command ended on signal 9"},
      // Commands that read nothing: the bytes meet a closed pipe, or the status tells.
      {"|exit 3", 29, "write fault"},
      {"|false", 29, "write fault"},
      {"|no-such-printer-command-here 2>/dev/null", 29, "write fault"},
      // A command that ends without a word after its input closed, having read all of it.
      {"|cat >/dev/null; exit 4", 29, "write fault: the printer command ended with status 4"},
      // The command succeeds but never reads: the program lives on past the closed pipe.
      {"|true", 29, "write fault"},
      {"/dev/full", 39, "disk full"},
      {dir_ + "/no/such/folder/P.TXT", 2, "file not found"},
      {dir_, 5, "access denied"},
  };
  for (const Case& c : cases) {
    Printer p(c.target);
    const bool wrote = p.write(std::string(3 << 20, 'x'));
    const bool ok = p.close() && wrote;
    EXPECT_FALSE(ok) << c.target;
    EXPECT_TRUE(p.failed()) << c.target;
    EXPECT_EQ(p.failure().dos_error, c.dos_error) << c.target;
    EXPECT_EQ(p.failure().file, c.target[0] == '|' ? "PRN" : c.target);
    EXPECT_EQ(p.failure().cause.rfind(c.cause_starts, 0), 0u) << p.failure().cause;
    EXPECT_FALSE(p.write("more")) << c.target;
    EXPECT_FALSE(p.flush()) << c.target;
  }
}

// A job small enough for the pipe's buffer is taken whole even by a command that reads
// none of it or only its start; what it left unread when it ended makes it a failure.
TEST_F(PrinterTest, ACommandThatEndsWithBytesUnreadFailed) {
  const std::string job = "first line\n" + std::string(18 << 10, 'x');
  for (const char* command :
       {"sleep 0.2", "head -c 10 >/dev/null", "true", "read -r line; exit 0"}) {
    Printer p(std::string("|") + command);
    EXPECT_TRUE(p.write(job)) << command;
    EXPECT_FALSE(p.close()) << command;
    EXPECT_EQ(p.failure().cause, "write fault: the printer command stopped reading") << command;
  }
  Printer all("|cat >/dev/null");
  EXPECT_TRUE(all.write(job));
  EXPECT_TRUE(all.close()) << all.failure().cause;
}

// What a failing command says on its standard error: its first line is the cause, in code
// page 437 for the screen; without a word, its status is.
TEST_F(PrinterTest, ACommandsFirstErrorLineIsTheCause) {
  struct Case {
    std::string command;
    size_t bytes;  // more than the pipe holds: the command stops reading half-way
    std::string cause;
  };
  const Case cases[] = {
      {"echo 'Error - No default destination.' >&2; exit 1", 10, "Error - No default destination."},
      {"echo 'Error - No default destination.' >&2; exit 1", 3 << 20,
       "Error - No default destination."},
      {"cat >/dev/null; printf '\\n  lp: first\\r\\nsecond\\n' >&2; exit 2", 3 << 20, "lp: first"},
      // UTF-8 letters the code page has, one it lacks, an escape sequence made harmless.
      {"printf 'Drucker K\\303\\274che \\342\\234\\223 \\033[2J\\n' >&2; exit 1", 10,
       "Drucker K\x81"
       "che ?  [2J"},
      {"printf 'bad \\377 byte' >&2; exit 1", 10, "bad ? byte"},
      {"echo >&2; exit 5", 10, "write fault: the printer command ended with status 5"},
  };
  for (const Case& c : cases) {
    Printer p("|" + c.command);
    p.write(std::string(c.bytes, 'x'));
    EXPECT_FALSE(p.close()) << c.command;
    EXPECT_EQ(p.failure().dos_error, 29) << c.command;
    EXPECT_EQ(p.failure().cause, c.cause) << c.command;
  }
  Printer missing("|no-such-printer-command-here");
  missing.write("x");
  EXPECT_FALSE(missing.close());
  EXPECT_NE(missing.failure().cause.find("no-such-printer-command-here: not found"),
            std::string::npos)
      << missing.failure().cause;
  // Words on standard error from a command that does its job are no failure.
  Printer warned("|cat >/dev/null; echo 'warning: the queue is slow' >&2");
  warned.write("x");
  EXPECT_TRUE(warned.close()) << warned.failure().cause;
}

// The program's own standard output and error are its terminal: a command's words must not
// reach them, and it has no terminal of its own to open.
TEST_F(PrinterTest, NothingACommandWritesReachesTheProgramsOutput) {
  const std::string captured = dir_ + "/terminal", out = dir_ + "/out";
  std::fflush(nullptr);
  const int saved_out = dup(1), saved_err = dup(2);
  const int to_file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(to_file, 0);
  dup2(to_file, 1);
  dup2(to_file, 2);
  bool ok = false;
  {
    Printer p("|echo 'request id is PRN-1 (1 file(s))'; echo 'lp: noise' >&2; cat > '" + out +
              "'; echo 'tty noise' 2>/dev/null > /dev/tty; exit 0");
    p.write(all_bytes());
    ok = p.close();
  }
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(to_file);
  EXPECT_TRUE(ok);
  EXPECT_EQ(read(out), all_bytes());
  EXPECT_EQ(read(captured), "");
}

// A loop turn that ends the program, as Q and A at the quit prompt do.
struct Quit {};

// The pid a command wrote, so that a sleeper left running can be ended.
void end_sleeper(const std::string& pid_file) {
  int pid = 0;
  if (std::ifstream(pid_file) >> pid && pid > 0) kill(pid, SIGKILL);
  fs::remove(pid_file);
}

// A command that never reads keeps the printer waiting, in a write when the pipe is full
// or at the end of the job; either way the wait is a loop turn, and the program can leave
// it without waiting for the command.
TEST_F(PrinterTest, WaitingForACommandThatNeverReadsIsALoopTurn) {
  const std::string pid_file = dir_ + "/sleeper";
  for (size_t bytes : {size_t{3} << 20, size_t{10}}) {
    int turns = 0;
    {
      Printer p("|echo $$ > '" + pid_file + "'; exec sleep 30");
      p.set_waiting([&] {
        if (++turns == 3) throw Quit{};
      });
      EXPECT_THROW(
          {
            p.write(std::string(bytes, 'x'));
            p.close();
          },
          Quit)
          << bytes;
    }  // let go without waiting for the sleeper
    EXPECT_EQ(turns, 3) << bytes;
    end_sleeper(pid_file);
  }
}

// A slow reader: the program waits, turn after turn, and every byte arrives in order.
TEST_F(PrinterTest, ASlowCommandGetsTheWholeJobWhileTheLoopTurnsGoOn) {
  const std::string out = dir_ + "/out";
  std::string job;
  for (int i = 0; job.size() < (size_t{3} << 20); ++i) job += std::to_string(i) + all_bytes();
  int turns = 0;
  Printer p("|sleep 0.2; cat > '" + out + "'");
  p.set_waiting([&] { ++turns; });
  EXPECT_TRUE(p.write(job));
  EXPECT_TRUE(p.close()) << p.failure().cause;
  EXPECT_GT(turns, 0);
  EXPECT_EQ(read(out), job);
}

}  // namespace
