// The exit status of every command that changes something says whether it did: what it
// says before the change cannot be written (standard output closed, or a full device)
// stops it with nothing changed (2); a change made and durable is done (0), and standard
// error says its report could not be written. The full device is a private node in a
// temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dbf_peer.h"
#include "table_support.h"

namespace {

using table_testing::fixture;
using table_testing::read_bytes;
using table_testing::run_command;
using table_testing::TempDir;
using table_testing::write_bytes;

// Every name under `folder` with a hash of each file's bytes: what a change would alter.
std::string state_of(const std::string& folder) {
  std::vector<std::string> lines;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    std::string line = e.path().string();
    if (e.is_regular_file())
      line += " " + std::to_string(std::hash<std::string>{}(read_bytes(e.path().string())));
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string state;
  for (const std::string& line : lines) state += line + "\n";
  return state;
}

TEST(ToolExitStatus, AChangeMadeIsDoneAndAReportFailedBeforeItChangesNothing) {
  struct Case {
    std::string command;  // after the tool and -C FOLDER
    bool said_before;     // the command writes a report before its change
  };
  const Case cases[] = {
      {"delete 3 --yes", true},
      {"import in.csv --yes", true},
      {"edit 3", false},
      {"restore 1", false},
      {"repair", false},
      {"init new", false},
      {"jcard -o cards.pdf", false},
  };
  const std::string note = "the report could not be written; the change was made";
  for (const Case& k : cases) {
    for (const bool closed : {true, false}) {
      TempDir dir;
      if (!closed && ::mknod(dir.file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "mknod is not permitted";
      const std::string folder = dir.file("catalogue");
      std::filesystem::create_directory(folder);
      std::string table = read_bytes(fixture("tapes8_pydbf.DAT"));
      std::filesystem::create_directory(folder + "/BACKUP");
      write_bytes(folder + "/BACKUP/KESTREL-20260101-000000.DAT", table);
      table.pop_back();  // no end-of-file byte: something for repair to mend
      write_bytes(folder + "/KESTREL.DAT", table);
      write_bytes(folder + "/in.csv", "TNUM,TITLE\n77,New\n");
      const std::string before = state_of(folder);
      const std::string printed = run_command(
          "(cd " + folder + " && EDITOR='sed -i s/Summer/Winter/' " + std::string(SPOOL_TOOL) +
          " -C " + folder + " " + k.command + (closed ? " >&-)" : " >" + dir.file("full") + ")"));
      const std::string what = k.command + (closed ? " >&-" : " >full") + "\n" + printed;
      if (printed.find("DejaVu Sans is not installed") != std::string::npos) continue;
      if (closed || k.said_before) {
        EXPECT_NE(printed.find(": nothing changed\n"), std::string::npos) << what;
        EXPECT_NE(printed.find("exit 512"), std::string::npos) << what;
        EXPECT_EQ(state_of(folder), before) << what;
      } else {
        EXPECT_NE(printed.find(note), std::string::npos) << what;
        EXPECT_EQ(printed.find("exit"), std::string::npos) << what;
        EXPECT_NE(state_of(folder), before) << what;
      }
    }
  }
}

}  // namespace
