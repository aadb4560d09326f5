// spoolchronicle-tool edit and delete, the real binary on a real table: one tape changed
// through an editor (a script here) or taken out, refusals that change nothing, tapes that
// share a number, and the program's lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "dbf_peer.h"
#include "table_support.h"
#include "tool_terminal.h"

namespace {

using table_testing::fixture;
using table_testing::read_bytes;
using table_testing::run_command;
using table_testing::TempDir;
using table_testing::write_bytes;

// The dBASE header is 32 bytes plus one 32-byte descriptor per field, then a one-byte terminator:
// 24 blocks mean 23 fields, so records start at offset 769. The 665 bytes of a record include its
// leading deletion flag.
constexpr size_t kHeader = 32 * 24 + 1, kRecord = 665;

class ToolTape : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(fixture("tapes8_pydbf.DAT"), dir.file("KESTREL.DAT"));
    before = read_bytes(dir.file("KESTREL.DAT"));
  }
  // The tool with an editor that runs `script` on the file it is given.
  std::string tool(const std::string& arguments, const std::string& script = "true") {
    write_bytes(dir.file("editor.sh"), "#!/bin/sh\n" + script + "\n");
    std::filesystem::permissions(dir.file("editor.sh"), std::filesystem::perms::owner_all);
    // Changing folder first makes ./editor.sh resolve, TMPDIR puts the edit file where a test can
    // look for it, and the blank VISUAL keeps a setting of the caller's out. With /dev/null as
    // input, a question meets end of file instead of waiting.
    return run_command("cd " + dir.path() + " && TMPDIR=" + dir.path() +
                       " VISUAL= EDITOR=./editor.sh " + std::string(SPOOL_TOOL) + " " + arguments +
                       " </dev/null");
  }
  std::string table() { return read_bytes(dir.file("KESTREL.DAT")); }
  // Counts n from 1, as the tool's messages do: record 8 starts at 769 + 7 * 665 = 5424.
  std::string record(const std::string& bytes, size_t n) {
    return bytes.substr(kHeader + (n - 1) * kRecord, kRecord);
  }
  // The backups made, in the folder BACKUP.
  size_t backups() {
    if (!std::filesystem::exists(dir.file("BACKUP"))) return 0;
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("BACKUP"))) {
      // Holds only while `before` is still the table as it stood ahead of the one change under
      // test.
      EXPECT_EQ(read_bytes(entry.path()), before);
      ++n;
    }
    return n;
  }
  TempDir dir;
  // The comparison base for tables and backups; a test that changes the table in its own setup
  // must read it again.
  std::string before;
};

TEST_F(ToolTape, EditChangesOneRecordAfterABackup) {
  const std::string out = tool("edit 7",
                               "sed -i 's/\"lower case title\"/\"Upper Case Title\"/; s/\"SS12\": "
                               "\"\"/\"SS12\": \"Caf\xC3\xA9\"/' \"$1\"");
  EXPECT_NE(out.find("Tape 7 (record 8) changed"), std::string::npos) << out;
  const std::string now = table();
  ASSERT_EQ(now.size(), before.size());
  EXPECT_EQ(record(now, 8).substr(5, 30), "Upper Case Title              ");
  EXPECT_EQ(record(now, 8).substr(95, 5), "Caf\x82 ");
  // Everything else as it was, the header's date aside.
  std::string expected = before;
  expected.replace(kHeader + 7 * kRecord, kRecord, record(now, 8));
  expected.replace(1, 3, now.substr(1, 3));
  EXPECT_EQ(now, expected);
  EXPECT_EQ(backups(), 1u);
  // The edit file is gone with the command.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("spoolchronicle-edit"), std::string::npos);
}

TEST_F(ToolTape, RefusedOrUnchangedEditsWriteNothing) {
  struct Case {
    const char* script;
    const char* expected;
    const char* status;
  };
  // Positions are line:column in the edited file: in {"TITLE": } the closing brace, found where a
  // value belongs, is column 11. The first script leaves a JSON \t escape, so that text parses and
  // the tab itself is refused.
  const Case cases[] = {
      {"sed -i 's/\"Quiet Ones\"/\"Quiet\\\\tOnes\"/' \"$1\"",
       ":4:11: refused: STAR: a tab has no place", "exit 256"},
      {"sed -i 's/\"TNUM\": 7/\"TNUM\": \"seven\"/' \"$1\"",
       ":2:11: refused: TNUM: \"seven\" is not a number", "exit 256"},
      {"echo '{\"TITLE\": }' > \"$1\"", ":1:11: syntax error", "exit 256"},
      {"echo '[{\"TITLE\": \"a\"}]' > \"$1\"", ":1:1: not an object", "exit 256"},
      {"echo '{}' > \"$1\"", "refused: a row with no value at all", "exit 256"},
      {"true", "Nothing changed: tape 7 is as it was", ""},
      {"exit 3", "the editor (./editor.sh) ended with status 3: nothing changed", "exit 512"},
  };
  for (const Case& k : cases) {
    const std::string out = tool("edit 7", k.script);
    EXPECT_NE(out.find(k.expected), std::string::npos) << k.script << "\n" << out;
    // The number is the raw wait status, exit code times 256, so 256 is exit 1 and 512 is exit 2.
    // Success prints no exit line.
    if (*k.status != 0) {
      EXPECT_NE(out.find(k.status), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("exit"), std::string::npos) << out;
    }
    EXPECT_EQ(table(), before) << k.script;
  }
  EXPECT_EQ(backups(), 0u);
}

TEST_F(ToolTape, DeleteShowsAsksAndTakesOneRecordOut) {
  const std::string asked = tool("delete 7");
  EXPECT_NE(asked.find("Record 8:\n  Number: 7\n  Title: lower case title\n  Artist: Quiet "
                       "Ones\n  Side 1 Song 1: small song\n"),
            std::string::npos)
      << asked;
  EXPECT_NE(asked.find("Nothing deleted: not confirmed (--yes confirms)"), std::string::npos);
  EXPECT_EQ(table(), before);
  const std::string out = tool("delete 2 --yes");
  EXPECT_NE(out.find("Deleted tape 2 (record 2)"), std::string::npos) << out;
  const std::string now = table();
  std::string expected = before;
  expected.erase(kHeader + kRecord, kRecord);
  expected.replace(1, 3, now.substr(1, 3));
  expected[4] = static_cast<char>(before[4] - 1);
  EXPECT_EQ(now, expected);
  EXPECT_EQ(backups(), 1u);
}

TEST_F(ToolTape, SharedNumbersNeedTheRecordAndMissingOnesAreRefused) {
  write_bytes(dir.file("more.csv"), "TNUM,TITLE\n7,Seven Again\n");
  ASSERT_NE(tool("import --yes more.csv").find("Added 1 tape"), std::string::npos);
  before = table();
  for (const auto& [arguments, expected] :
       {std::pair<const char*, const char*>{"delete 7 --yes",
                                            "tape 7 is on records 8, 10: --record N says which"},
        {"delete 7 --yes --record 3", "record 3 holds no tape 7"},
        {"edit 12", "no tape numbered 12"},
        // Tape 6 is on a record marked deleted alone: no tape.
        {"edit 6", "no tape numbered 6"},
        {"delete 6 --yes", "no tape numbered 6"},
        {"edit x7", "\"x7\" is no tape number"},
        // Numbers are read as import reads them: no hex.
        {"edit 0x4", "\"0x4\" is no tape number"},
        {"delete 0x4 --yes", "\"0x4\" is no tape number"}}) {
    const std::string out = tool(arguments);
    EXPECT_NE(out.find(expected), std::string::npos) << arguments << "\n" << out;
    EXPECT_NE(out.find("exit 512"), std::string::npos) << out;
    EXPECT_EQ(table(), before);
  }
  EXPECT_NE(tool("delete 7 --yes --record 10").find("Deleted tape 7 (record 10)"),
            std::string::npos);
  EXPECT_EQ(table().size(), before.size() - kRecord);
  // A live tape 6 beside the deleted one is the tape, with no --record.
  write_bytes(dir.file("six.csv"), "TNUM,TITLE\n6,Six Again\n");
  ASSERT_NE(tool("import --yes six.csv").find("Added 1 tape"), std::string::npos);
  const std::string edited = tool("edit 6", "sed -i 's/Six Again/Six Once More/' \"$1\"");
  EXPECT_NE(edited.find("Tape 6 (record 10) changed"), std::string::npos) << edited;
  const std::string deleted = tool("delete 6 --yes");
  EXPECT_NE(deleted.find("Deleted tape 6 (record 10)"), std::string::npos) << deleted;
  EXPECT_EQ(record(table(), 6), record(before, 6));
}

TEST_F(ToolTape, EnterAtTheQuestionDeletesNothing) {
  const std::string out = table_testing::on_a_terminal(dir.path(), {"delete", "7"}, {}, "");
  EXPECT_NE(out.find("Delete tape 7? [y/N] "), std::string::npos) << out;
  EXPECT_NE(out.find("Nothing deleted: not confirmed"), std::string::npos) << out;
  EXPECT_NE(out.find("exit 1"), std::string::npos) << out;
  EXPECT_EQ(table(), before);
  EXPECT_EQ(backups(), 0u);
}

TEST_F(ToolTape, TheProgramHoldingTheTableMeansInUse) {
  const int fd = ::open(dir.file("KESTREL.DAT").c_str(), O_RDWR);
  // The lock belongs to this open file, so the tool's own open of the table conflicts with it.
  // LOCK_NB makes a lock already held elsewhere fail the test rather than hang it.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  for (const char* arguments : {"edit 7", "delete 7 --yes"}) {
    // The script would make a real change, so an untouched table can't be put down to an edit that
    // changed nothing.
    const std::string out = tool(arguments, "sed -i 's/Quiet/Loud/' \"$1\"");
    EXPECT_NE(out.find("in use"), std::string::npos) << out;
    EXPECT_NE(out.find("exit 768"), std::string::npos) << out;
  }
  ::close(fd);
  EXPECT_EQ(table(), before);
}

// A field the edit leaves as it was is written back byte for byte, even one whose bytes
// import refuses (a control byte; a byte code page 1252 has no letter for); a field changed
// is checked as import checks it.
TEST_F(ToolTape, FieldsLeftAsTheyWereKeepTheirBytes) {
  std::string raw = before;
  raw[29] = 0x57;                                 // code page 1252
  raw[kHeader + 7 * kRecord + 35] = '\x01';       // STAR: "Quiet Ones" after a control byte
  raw[kHeader + 7 * kRecord + 35 + 29] = '\x81';  // STAR's last byte: no letter in 1252
  write_bytes(dir.file("KESTREL.DAT"), raw);
  before = raw;
  const std::string out =
      tool("edit 7", "sed -i 's/\"lower case title\"/\"Upper Case Title\"/' \"$1\"");
  EXPECT_NE(out.find("Tape 7 (record 8) changed"), std::string::npos) << out;
  std::string expected = raw;
  expected.replace(kHeader + 7 * kRecord + 5, 16, "Upper Case Title");
  const std::string now = table();
  expected.replace(1, 3, now.substr(1, 3));
  EXPECT_EQ(now, expected);
  // The field changed is checked: a tab added to it is refused, and nothing changes.
  const std::string refused = tool("edit 7", "sed -i 's/\"Upper Case/\"Upper\\\\tCase/' \"$1\"");
  EXPECT_NE(refused.find("refused: TITLE: a tab has no place"), std::string::npos) << refused;
  EXPECT_EQ(table(), now);
  // The raw field itself, changed, is written as typed.
  const std::string mended =
      tool("edit 7", "sed -i 's/\"STAR\": \"[^\"]*\"/\"STAR\": \"Quiet Ones\"/' \"$1\"");
  EXPECT_NE(mended.find("Tape 7 (record 8) changed"), std::string::npos) << mended;
  EXPECT_EQ(record(table(), 8).substr(35, 30), "Quiet Ones                    ");
}

// The pid of a process that has ended.
pid_t gone_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

bool running(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  // An orphan no one has reaped yet has ended all the same.
  const std::string stat = read_bytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren + 2, 1, "Z") != 0;
}

// Ended by a signal while its editor is open, edit ends the editor (and all it started)
// and removes its copy of the tape; the copies an edit killed outright left are removed by
// the next edit, and no other file.
TEST_F(ToolTape, ASignalEndsTheEditorAndTakesTheCopyAlong) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    std::filesystem::remove(dir.file("editor.pid"));
    write_bytes(dir.file("editor.sh"),
                "#!/bin/sh\nsleep 30 &\necho $$ $! > editor.pid.new\nmv editor.pid.new "
                "editor.pid\nwait\n");
    std::filesystem::permissions(dir.file("editor.sh"), std::filesystem::perms::owner_all);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
      ::setenv("TMPDIR", dir.path().c_str(), 1);
      ::setenv("EDITOR", "./editor.sh", 1);
      ::unsetenv("VISUAL");
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(SPOOL_TOOL, SPOOL_TOOL, "edit", "7", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(dir.file("editor.pid")); ++i)
      ::usleep(10000);
    ASSERT_TRUE(std::filesystem::exists(dir.file("editor.pid")));
    pid_t editor = 0, sleeper = 0;
    std::istringstream(read_bytes(dir.file("editor.pid"))) >> editor >> sleeper;
    ASSERT_GT(editor, 0);
    ASSERT_GT(sleeper, 0);
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
    for (int i = 0; i < 500 && (running(editor) || running(sleeper)); ++i) ::usleep(10000);
    EXPECT_FALSE(running(editor)) << signal;
    EXPECT_FALSE(running(sleeper)) << signal;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(entry.path().filename().string().rfind("spoolchronicle-edit-", 0),
                std::string::npos)
          << signal << ": " << entry.path();
    EXPECT_EQ(table(), before);
  }
  // What a kill leaves: the copy of a process that is gone goes; the copy of one that runs,
  // and files named otherwise, stay.
  const std::string gone =
      "spoolchronicle-edit-" + std::to_string(gone_pid()) + "-tape-7-a1b2c3.json";
  const std::string alive =
      "spoolchronicle-edit-" + std::to_string(::getpid()) + "-tape-7-a1b2c3.json";
  for (const std::string& name : {gone, alive, std::string("spoolchronicle-tape-7-a1b2c3.json"),
                                  std::string("spoolchronicle-edit-notes.json")})
    write_bytes(dir.file(name), "{}");
  EXPECT_NE(tool("edit 7").find("Nothing changed"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file(gone)));
  EXPECT_TRUE(std::filesystem::exists(dir.file(alive)));
  EXPECT_TRUE(std::filesystem::exists(dir.file("spoolchronicle-tape-7-a1b2c3.json")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("spoolchronicle-edit-notes.json")));
}

// On a terminal the editor has it while it runs (its process group in the foreground),
// and the command has it back for its question: a refused edit is offered again on Enter.
TEST_F(ToolTape, OnATerminalTheEditorHasItAndTheQuestionAfter) {
  write_bytes(dir.file("editor.sh"),
              "#!/bin/sh\n"
              "echo $(ps -o pgid= -p $$) $(ps -o tpgid= -p $$) >> foreground.txt\n"
              "if [ -e again ]; then sed -i 's/Quiet\\\\tOnes/Quiet Ones/; s/lower case/Lower "
              "Case/' \"$1\"\n"
              "else touch again; sed -i 's/\"Quiet Ones\"/\"Quiet\\\\tOnes\"/' \"$1\"; fi\n");
  std::filesystem::permissions(dir.file("editor.sh"), std::filesystem::perms::owner_all);
  ::setenv("EDITOR", "./editor.sh", 1);
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  const char* visual = std::getenv("VISUAL");
  const std::string kept_visual = visual != nullptr ? visual : "";
  ::unsetenv("VISUAL");
  const std::string out = table_testing::on_a_terminal(dir.path(), {"edit", "7"}, {}, "");
  ::unsetenv("EDITOR");
  ::unsetenv("TMPDIR");
  if (visual != nullptr) ::setenv("VISUAL", kept_visual.c_str(), 1);
  EXPECT_NE(out.find("refused: STAR: a tab has no place"), std::string::npos) << out;
  EXPECT_NE(out.find("Tape 7 (record 8) changed"), std::string::npos) << out;
  EXPECT_EQ(record(table(), 8).substr(5, 16), "Lower Case title");
  std::istringstream shown(read_bytes(dir.file("foreground.txt")));
  int runs = 0;
  for (long group = 0, foreground = 0; shown >> group >> foreground; ++runs)
    EXPECT_EQ(group, foreground);
  EXPECT_EQ(runs, 2);
}

}  // namespace
