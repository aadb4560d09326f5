// The failure report's texts: the row-0 cut, the full line of the log, control characters
// made visible, and the part of a name that tells what to fix.
#include "services/runtime/failure_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The procedure, the error and the whole name come first; the cause takes the room that
// is left, in whole words, or none; only a name too long by itself is shortened.
TEST(FailureLine, KeepsTheNameWholeAndShortensItOnlyWhenItCannotFitByItself) {
  char folder[] = "/tmp/spool-fix-XXXXXX";
  const std::string there = mkdtemp(folder);
  const struct Case {
    const char* procedure;
    Failure failure;
    std::string line;
  } cases[] = {
      {"SC140",
       {32, "/home/someone/catalogue/KESTREL.DAT", "in use by another program"},
       "SC140: DOS error 32 /home/someone/catalogue/KESTREL.DAT"},
      {"SC140",
       {2, "/home/an/tapes/KESTREL.DAT", "file not found"},
       "SC140: DOS error 2 (file not...) /home/an/tapes/KESTREL.DAT"},
      {"SC140",
       {32, "/srv/a/KESTREL.DAT", "sharing violation"},
       "SC140: DOS error 32 (sharing violation) /srv/a/KESTREL.DAT"},
      {"SC140",
       {2, "/home/someone/catalogues/cassettes/COLOUR.SET", "file not found"},
       "SC140: DOS error 2 .../catalogues/cassettes/COLOUR.SET"},
      // A missing folder: the first one that does not exist is what the user must fix.
      {"SPLLNL",
       {3, there + "/prints/out/20261220-154205-catalogue.pdf", "path not found"},
       "SPLLNL: DOS error 3 " + there + "/prints/..."},
      {"SPLLNL",
       {3, there + "/p/x.pdf", "path not found"},
       "SPLLNL: DOS error 3 (path...) " + there + "/p/x.pdf"},
      {"SPLLNL",
       {3, there + "/x.pdf", "path not found"},
       "SPLLNL: DOS error 3 (path...) " + there + "/x.pdf"},
      // A cause too long for the room beside the name is cut after a whole word.
      {"SPLLNL",
       {29, "PRN", "lp: Destination \"PDF\" is not accepting jobs."},
       "SPLLNL: DOS error 29 (lp: Destination \"PDF\" is not...) PRN"},
      {"SC140",
       {13, "/data/KESTREL.DAT", "record count past the end of the file, and more words"},
       "SC140: DOS error 13 (record count...) /data/KESTREL.DAT"},
      // A cause that names the file and its line stands alone.
      {"SPLLNL",
       {13, "/data/KESLIST.FRM", "KESLIST.FRM:12: expected a column width, found \"x\""},
       "SPLLNL: DOS error 13 KESLIST.FRM:12: expected a column..."},
      // Control characters never reach the terminal.
      {"SC140",
       {29, "PRN", "lp: \x1b]0;x\x07 bad\x7f \xc2\x85"},
       "SC140: DOS error 29 (lp: \\x1B]0;x\\x07 bad\\x7F \\u0085) PRN"},
      // A host name's letters in the screen's code page 437; a byte not UTF-8 as "?".
      {"SPLLNL",
       {3, there + "/caf\xC3\xA9/x.pdf", "path not found"},
       "SPLLNL: DOS error 3 " + there + "/caf\x82/x.pdf"},
      {"SC140",
       {2, "/data/Jo\xC3\xA3o\xFF.SET", "file not found"},
       "SC140: DOS error 2 (file not found) /data/Joao?.SET"},
  };
  for (const Case& c : cases) {
    const std::string line = failure_line(c.procedure, c.failure, part_to_fix(c.failure), 59);
    EXPECT_EQ(line, c.line) << c.failure.file;
    EXPECT_LE(line.size(), 59u) << line;
  }
  fs::remove(there);
}

TEST(FailureLine, TheFullReportHoldsEverything) {
  const Failure f{32, "/home/someone/catalogue/KESTREL.DAT", "in use by another program"};
  EXPECT_EQ(full_report("2026-12-20 15:42:05", "SC140", f),
            "2026-12-20 15:42:05 SC140: DOS error 32 (sharing violation): "
            "/home/someone/catalogue/KESTREL.DAT: in use by another program");
  EXPECT_EQ(full_report("T", "SC140", {2, "/x/COLOUR.SET", "file not found"}),
            "T SC140: DOS error 2 (file not found): /x/COLOUR.SET");
  EXPECT_EQ(full_report("T", "SC140", {2, "/x/\x1b[2J", ""}),
            "T SC140: DOS error 2 (file not found): /x/\\x1B[2J");
  // The cause comes in the screen's code page 437 (a command's error output, converted for
  // row 0); the full report is UTF-8, the host's file name as it is.
  EXPECT_EQ(full_report("T", "SPLLNL",
                        {29, "/tmp/caf\xC3\xA9",
                         "la t\x83"
                         "che \xAE PDF \xAF"}),
            "T SPLLNL: DOS error 29 (write fault): /tmp/caf\xC3\xA9: la t\xC3\xA2"
            "che \xC2\xAB PDF "
            "\xC2\xBB");
  // Bytes 0x80 to 0x9F that are no part of a UTF-8 letter are a terminal's 8-bit controls
  // (0x9B its CSI): shown as \x9B; letters, and other bytes that are not UTF-8, as they are.
  EXPECT_EQ(full_report("T", "SC140",
                        {2,
                         "/x/\x9B"
                         "2J/caf\xC3\xA9\x85\xC2\x9B\xFF",
                         ""}),
            "T SC140: DOS error 2 (file not found): /x/\\x9B2J/caf\xC3\xA9\\x85\\u009B\xFF");
}

TEST(FailureLog, AppendsInTheStateFolderOrTheHomeOne) {
  const std::string root = "/tmp/spool-log-test-" + std::to_string(getpid());
  const std::string saved_state = getenv("XDG_STATE_HOME") ? getenv("XDG_STATE_HOME") : "";
  const std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
  EXPECT_EQ(append_failure_log("one"), "");
  append_failure_log("two");
  EXPECT_EQ(read(root + "/state/spoolchronicle/failures.log"), "one\ntwo\n");
  // Unset, or not an absolute name: the home folder's.
  setenv("HOME", (root + "/home").c_str(), 1);
  for (const bool relative : {false, true}) {
    if (relative)
      setenv("XDG_STATE_HOME", "state", 1);
    else
      unsetenv("XDG_STATE_HOME");
    append_failure_log("three");
  }
  EXPECT_EQ(read(root + "/home/.local/state/spoolchronicle/failures.log"), "three\nthree\n");
  // A FIFO (with no reader) or a folder at the log's name: never waited on, left out with a
  // word for standard error.
  for (const bool fifo : {true, false}) {
    const std::string state = root + (fifo ? "/fifo" : "/folder");
    fs::create_directories(state + "/spoolchronicle");
    const std::string log = state + "/spoolchronicle/failures.log";
    if (fifo)
      ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    else
      fs::create_directory(log);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    EXPECT_EQ(append_failure_log("four"),
              "spoolchronicle: " + log + " is not a regular file: the report is not logged\n");
  }
  setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
  setenv("HOME", saved_home.c_str(), 1);
  fs::remove_all(root);
}

}  // namespace
