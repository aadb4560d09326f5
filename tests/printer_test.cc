// The printer device: exact bytes to a file or a command, and failures that are reported.
#include <gtest/gtest.h>
#include <stdlib.h>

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
    EXPECT_EQ(p.failure().file, c.target);
    EXPECT_EQ(p.failure().cause.rfind(c.cause_starts, 0), 0u) << p.failure().cause;
    EXPECT_FALSE(p.write("more")) << c.target;
    EXPECT_FALSE(p.flush()) << c.target;
  }
}

}  // namespace
