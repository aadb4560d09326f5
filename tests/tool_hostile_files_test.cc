// spoolchronicle-tool on catalogue files that are not files: a FIFO (or a link to one) at
// the table's, the settings' or an index's name is named for what it is and left alone,
// and no command waits on it. The FIFOs are private ones in a temporary folder; each
// command runs under a timeout, so a wait fails the test instead of hanging it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "dbf_peer.h"
#include "table_support.h"

namespace {

using table_testing::fixture;
using table_testing::read_bytes;
using table_testing::run_command;
using table_testing::TempDir;

bool is_fifo(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST(ToolFilesThatAreNotFiles, AFifoAtACatalogueNameIsNamedAndNeverWaitedOn) {
  struct Case {
    std::string name;     // the catalogue name that holds the FIFO
    bool link;            // a link there to a FIFO elsewhere
    std::string command;  // what runs on the folder
    std::string printed;  // a line it prints
    int status;           // its exit status
  };
  const std::string fifo = "a FIFO, not a plain file";
  const Case cases[] = {
      {"KESTREL.NTX", false, "check", "KESTREL.NTX, file: " + fifo, 1},
      {"KESTREL.NTX", false, "repair", "left as it is: KESTREL.NTX, file: " + fifo, 0},
      {"KESTREL.NTX", false, "restore 1", "KESTREL.NTX as it is: " + fifo, 0},
      {"CUSTOM.NTX", true, "check", "CUSTOM.NTX, file: " + fifo, 1},
      {"CUSTOM.NTX", false, "repair", "left as it is: CUSTOM.NTX, file: " + fifo, 0},
      {"CUSTOM.NTX", true, "restore 1", "CUSTOM.NTX as it is: " + fifo, 0},
      {"COLOUR.SET", false, "check", "COLOUR.SET, header: " + fifo, 1},
      {"COLOUR.SET", true, "delete 3 --yes", "Deleted tape 3", 0},
      {"KESTREL.DAT", false, "check", "KESTREL.DAT, header: " + fifo, 2},
      {"KESTREL.DAT", true, "export", "KESTREL.DAT: " + fifo, 2},
      {"KESTREL.DAT", false, "backups", "(the table now cannot be read: " + fifo + ")", 0},
      {"KESTREL.DAT", false, "restore 1", "KESTREL.DAT: " + fifo + ": nothing changed", 2},
  };
  for (const Case& k : cases) {
    TempDir dir, elsewhere;
    std::filesystem::copy_file(fixture("tapes8_pydbf.DAT"), dir.file("KESTREL.DAT"));
    std::filesystem::copy_file(fixture("COLOUR.SET"), dir.file("COLOUR.SET"));
    std::filesystem::create_directory(dir.file("BACKUP"));
    std::filesystem::copy_file(fixture("tapes8_pydbf.DAT"),
                               dir.file("BACKUP/KESTREL-20260101-000000.DAT"));
    const std::string at = dir.file(k.name);
    std::filesystem::remove(at);
    const std::string made = k.link ? elsewhere.file("fifo") : at;
    ASSERT_EQ(::mkfifo(made.c_str(), 0600), 0);
    if (k.link) std::filesystem::create_symlink(made, at);
    const std::string printed = run_command("timeout 10 " + std::string(SPOOL_TOOL) + " -C " +
                                            dir.path() + " " + k.command + " </dev/null");
    const std::string what = k.name + " " + k.command + (k.link ? " (a link)" : "") + "\n";
    EXPECT_NE(printed.find(k.printed), std::string::npos) << what << printed;
    const std::string status = k.status ? "exit " + std::to_string(k.status * 256) : "exit";
    EXPECT_EQ(printed.find(status) != std::string::npos, k.status != 0) << what << printed;
    EXPECT_TRUE(is_fifo(at)) << what;
    EXPECT_EQ(std::filesystem::is_symlink(at), k.link) << what;
  }
}

}  // namespace
