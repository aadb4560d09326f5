// spoolchronicle-tool's output, the real binary: where -o writes (a file replaced whole, a
// device, FIFO or descriptor name as a stream, a folder or socket refused, never the table),
// control characters shown visibly in every line for a person, a write that fails, and the
// settings and files it cannot take. Device nodes are private ones made in a temporary
// folder, never the machine's.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "dbf_peer.h"
#include "layout/tape_layout.h"
#include "table_support.h"

namespace {

using table_testing::fixture;
using table_testing::read_bytes;
using table_testing::run_command;
using table_testing::TempDir;
using table_testing::write_bytes;

std::string tool(const std::string& arguments) { return std::string(SPOOL_TOOL) + " " + arguments; }

bool is_char_device(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// A catalogue folder holding the eight tapes of a peer's table, and private nodes.
struct Folder {
  Folder() {
    std::filesystem::copy_file(fixture("tapes8_pydbf.DAT"), table());
    csv = run_command(tool("export -C " + dir.path()));
  }
  std::string table() const { return dir.file("KESTREL.DAT"); }
  // A character device node like the machine's /dev/null (1, 3) or /dev/full (1, 7).
  bool device(const std::string& name, unsigned minor) const {
    return ::mknod(dir.file(name).c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
  }
  TempDir dir;
  std::string csv;
};

TEST(ToolOutputPath, FilesAreReplacedAndStreamsWrittenWhereTheyAre) {
  Folder f;
  ASSERT_NE(f.csv.find("Café Nights"), std::string::npos) << f.csv;
  if (!f.device("null", 3) || !f.device("full", 7)) GTEST_SKIP() << "mknod is not permitted";
  ASSERT_EQ(::mkfifo(f.dir.file("fifo").c_str(), 0600), 0);
  // Descriptor names of our own, as the machine's /dev/stdout and /dev/fd are.
  std::filesystem::create_symlink("/proc/self/fd/1", f.dir.file("stdout"));
  std::filesystem::create_directory_symlink("/proc/self/fd", f.dir.file("fd"));
  write_bytes(f.dir.file("old.csv"), "old");
  const std::string out = f.dir.file("out");
  struct Case {
    std::string command;  // run in the shell
    std::string printed;  // what it prints, its exit status appended
    std::string got;      // the file that then holds the CSV, if any
  };
  const std::string export_to = tool("export -C " + f.dir.path() + " -o ");
  const Case cases[] = {
      {export_to + f.dir.file("old.csv"), "", f.dir.file("old.csv")},
      {export_to + f.dir.file("new.csv"), "", f.dir.file("new.csv")},
      {export_to + f.dir.file("null"), "", ""},
      {export_to + f.dir.file("full"), "No space left on device\nexit 512", ""},
      {"timeout 20 cat " + f.dir.file("fifo") + " >" + out + " & " + export_to +
           f.dir.file("fifo") + "; wait",
       "", out},
      {export_to + f.dir.file("stdout") + " >" + out, "", out},
      {export_to + f.dir.file("fd") + "/1 >" + out, "", out},
      {export_to + f.dir.file("stdout"), f.csv, ""},  // a pipe to the test
  };
  for (const Case& k : cases) {
    std::filesystem::remove(out);
    const std::string printed = run_command(k.command);
    if (k.printed.find("exit") == std::string::npos) {
      EXPECT_EQ(printed, k.printed) << k.command;
    } else {
      EXPECT_NE(printed.find(k.printed), std::string::npos) << k.command << "\n" << printed;
    }
    if (!k.got.empty()) {
      EXPECT_EQ(read_bytes(k.got), f.csv) << k.command;
    }
  }
  // A descriptor's name is written where the descriptor stands: after what the shell's
  // >> found there and what came before on it.
  std::filesystem::remove(out);
  write_bytes(out, "kept\n");
  run_command("(echo first; " + export_to + f.dir.file("stdout") + ") >> " + out);
  EXPECT_EQ(read_bytes(out), "kept\nfirst\n" + f.csv);
  std::filesystem::remove(out);
  // The nodes are what they were, and nothing was left beside them.
  EXPECT_TRUE(is_char_device(f.dir.file("null")));
  EXPECT_TRUE(is_char_device(f.dir.file("full")));
  struct stat st {};
  ASSERT_EQ(lstat(f.dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(std::filesystem::is_symlink(f.dir.file("stdout")));
  EXPECT_EQ(f.dir.names(), (std::vector<std::string>{"KESTREL.DAT", "fd", "fifo", "full", "new.csv",
                                                     "null", "old.csv", "stdout"}));
}

TEST(ToolOutputPath, FoldersSocketsAndTheTableAreRefused) {
  Folder f;
  std::filesystem::create_directory(f.dir.file("folder"));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = f.dir.file("sock");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::filesystem::create_symlink(f.table(), f.dir.file("link.csv"));
  const std::string before = read_bytes(f.table());
  const auto names = f.dir.names();
  struct Case {
    std::string to;
    const char* why;
  };
  // The program would take a new KESTREL.DAT for its table kestrel.dat.
  TempDir other;
  std::filesystem::copy_file(f.table(), other.file("kestrel.dat"));
  for (const Case& k : {Case{f.dir.file("folder"), "a folder"}, Case{socket_path, "a socket"},
                        Case{f.table(), "the table being read"},
                        Case{f.dir.file("link.csv"), "the table being read"}}) {
    const std::string printed = run_command(tool("export -C " + f.dir.path() + " -o " + k.to));
    EXPECT_NE(printed.find(k.why), std::string::npos) << k.to << "\n" << printed;
    EXPECT_NE(printed.find("exit 512"), std::string::npos) << printed;
    EXPECT_EQ(read_bytes(f.table()), before);
    EXPECT_EQ(f.dir.names(), names);
    EXPECT_TRUE(std::filesystem::is_empty(f.dir.file("folder")));
  }
  const std::string printed =
      run_command(tool("export -C " + other.path() + " -o " + other.file("KESTREL.DAT")));
  EXPECT_NE(printed.find("the table being read\nexit 512"), std::string::npos) << printed;
  EXPECT_EQ(other.names(), std::vector<std::string>{"kestrel.dat"});
  ::close(sock);
}

// Text that would retitle the window and clear the screen, in the table and in an input
// file, reaches no terminal raw: every line for a person shows it as "?".
TEST(ToolPersonLines, ControlCharactersAreShownVisibly) {
  Folder f;
  const std::string hostile = "Evil\x1b]0;owned\x07\x1b[2J";
  const Dos dos(std::map<std::string, std::string>{{"SPOOL_DRIVE_B", f.dir.path()}});
  {
    Table t(dos);
    ASSERT_TRUE(t.use("B:KESTREL.DAT", tapes::tape_fields(), UseMode::plain));
    for (int tapes = 0; tapes < 2; ++tapes) {  // two tapes: check names the title
      t.append_blank();
      t.put(t.field("TITLE"), hostile);
    }
    t.close();
  }
  // A backup that holds a title the table then lacks.
  std::filesystem::create_directory(f.dir.file("BACKUP"));
  std::filesystem::copy_file(f.table(), f.dir.file("BACKUP/KESTREL-20260101-000000.DAT"));
  {
    Table t(dos);
    ASSERT_TRUE(t.use("B:KESTREL.DAT", tapes::tape_fields(), UseMode::plain));
    t.go_to(t.reccount());
    t.put(t.field("TITLE"), hostile + "!");
    t.go_to(t.reccount() - 1);
    t.put(t.field("TITLE"), hostile + "!");
    t.close();
  }
  // (A text cell with control characters is refused without being echoed; a number cell
  // that is none is echoed in its refusal.)
  write_bytes(f.dir.file("in.csv"), "TNUM,TITLE\n" + hostile + ",x\n");
  write_bytes(f.dir.file("bad.csv"),
              "TNUM,\x1b[2J\xc2\x9b"
              "2J\n1,x\n");
  const std::string at = " -C " + f.dir.path();
  struct Case {
    std::string command;
    std::string shown;
  };
  const std::string shown = "Evil?]0;owned??[2J";
  for (const Case& k :
       {Case{tool("find" + at + " evil"), shown + "!"},
        Case{tool("check" + at), "\"" + shown + "!\" on 2 tapes"},
        Case{tool("backups" + at), "not in the table now: \"" + shown + "\""},
        Case{tool("import --dry-run" + at + " " + f.dir.file("in.csv")),
             "TNUM: \"" + shown + "\" is not a number"},
        Case{tool("import --dry-run" + at + " " + f.dir.file("bad.csv")), "\"?[2J?2J\""},
        Case{tool("export --format '\x1b[2J'"), "--format: ?[2J not in"}}) {
    const std::string printed = run_command(k.command);
    EXPECT_NE(printed.find(k.shown), std::string::npos) << k.command << "\n" << printed;
    for (const char* control : {"\x1b", "\x07", "\xc2\x9b"})
      EXPECT_EQ(printed.find(control), std::string::npos) << k.command << "\n" << printed;
  }
  // The formats for programs keep the text, escaped as each says.
  EXPECT_NE(run_command(tool("export --format json" + at)).find("\\u001b]0;owned\\u0007"),
            std::string::npos);
  EXPECT_NE(run_command(tool("export" + at)).find(hostile), std::string::npos);
}

// Of the commands that only read, or change nothing (a change made keeps the rule of
// tool_exit_status_test.cc).
TEST(ToolPersonLines, AFailedWriteOnStandardOutputIsStatusTwo) {
  Folder f;
  if (!f.device("full", 7)) GTEST_SKIP() << "mknod is not permitted";
  std::filesystem::create_directory(f.dir.file("BACKUP"));
  std::filesystem::copy_file(f.table(), f.dir.file("BACKUP/KESTREL-20260101-000000.DAT"));
  write_bytes(f.dir.file("in.csv"), "TNUM,TITLE\n77,New\n");
  const std::string at = " -C " + f.dir.path();
  for (const std::string& command :
       {"export" + at, "export --format json" + at, "export --format html" + at,
        "export --format xlsx" + at, "find" + at + " cafe", "find --json" + at + " cafe",
        "check" + at, "check --json" + at, "backups" + at,
        "import --dry-run" + at + " " + f.dir.file("in.csv"), "repair" + at,
        std::string("export --help")}) {
    const std::string printed = run_command("(" + tool(command) + " >" + f.dir.file("full") + ")");
    EXPECT_NE(printed.find("standard output: No space left on device"), std::string::npos)
        << command << "\n"
        << printed;
    EXPECT_NE(printed.find("exit 512"), std::string::npos) << command << "\n" << printed;
  }
}

TEST(ToolSettings, ABackupCountThatIsNoCountIsRefusedBeforeAnythingStarts) {
  Folder f;
  const std::string before = read_bytes(f.table());
  for (const char* value : {"-1", "abc", " 3", "0x10"}) {
    const std::string set = std::string("SPOOL_BACKUPS='") + value + "' ";
    for (const std::string& command :
         {set + tool("backups -C " + f.dir.path()), set + tool("export -C " + f.dir.path()),
          set + tool("repair -C " + f.dir.path())}) {
      const std::string printed = run_command(command);
      EXPECT_NE(printed.find("SPOOL_BACKUPS is \"" + std::string(value) + "\""), std::string::npos)
          << command << "\n"
          << printed;
      EXPECT_NE(printed.find("exit 512"), std::string::npos) << printed;
    }
    // The program says it on standard error before its screen starts.
    const std::string program =
        run_command("cd " + f.dir.path() + " && " + set + SPOOL_BINARY + " </dev/null");
    EXPECT_EQ(program, "spoolchronicle: SPOOL_BACKUPS is \"" + std::string(value) +
                           "\": it takes a count of backups (0, 1, 2, ...)\nexit 512");
  }
  EXPECT_EQ(read_bytes(f.table()), before);
  EXPECT_EQ(run_command("SPOOL_BACKUPS=3 " + tool("export -C " + f.dir.path())), f.csv);
}

// A name init would have made that holds nothing the program can use is reported.
TEST(ToolInit, ALinkToNothingOrAnEmptyFileIsReported) {
  TempDir dir;
  std::filesystem::create_symlink(dir.file("nowhere"), dir.file("KESTREL.DAT"));
  write_bytes(dir.file("COLOUR.SET"), "");
  const std::string printed = run_command(tool("init " + dir.path()));
  for (const std::string& line :
       {"not made: " + dir.file("KESTREL.DAT") + " is a symbolic link to nothing",
        "not made: " + dir.file("COLOUR.SET") + " is an empty file",
        "made " + dir.file("KESLIST.FRM"), std::string("exit 256")})
    EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
  EXPECT_EQ(printed.find("kept"), std::string::npos) << printed;
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
  EXPECT_EQ(read_bytes(dir.file("COLOUR.SET")), "");
}

}  // namespace
