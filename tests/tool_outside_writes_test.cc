// Another program writes the tape table without taking the lock while a command of
// spoolchronicle-tool has read it and not yet written: at edit's editor, at delete's and
// import's question, and just before the rename of repair and restore. Whatever it did
// stays, and the command writes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dbf_peer.h"
#include "table_support.h"
#include "tool/commands/commands.h"
#include "tool/shared/tool.h"
#include "tool_in_process.h"
#include "tool_terminal.h"

namespace {

using table_testing::fixture;
using table_testing::on_a_terminal;
using table_testing::read_bytes;
using table_testing::run_command;
using table_testing::TempDir;
using table_testing::write_bytes;

constexpr size_t kHeader = 32 * 24 + 1, kRecord = 665;
constexpr char kRefused[] =
    "KESTREL.DAT was changed by another program since it was read: nothing changed";

void put_count(std::string& table, uint32_t count) {
  for (int i = 0; i < 4; ++i)
    table[4 + static_cast<size_t>(i)] = static_cast<char>(count >> (8 * i));
}
uint32_t count_of(const std::string& table) {
  uint32_t count = 0;
  for (int i = 3; i >= 0; --i)
    count = count << 8 | static_cast<unsigned char>(table[4 + static_cast<size_t>(i)]);
  return count;
}

// What the other program does to the table's bytes.
std::string packed(std::string t) {  // record 3 taken out
  t.erase(kHeader + 2 * kRecord, kRecord);
  put_count(t, count_of(t) - 1);
  return t;
}
std::string widened(const std::string& t) {  // a field NOTE C 10 after the last one
  std::string field(32, '\0');
  field.replace(0, 4, "NOTE");
  field[11] = 'C';
  field[16] = 10;
  std::string out = t.substr(0, kHeader - 1) + field + '\r';
  out[8] = static_cast<char>((kHeader + 32) & 0xFF);
  out[9] = static_cast<char>((kHeader + 32) >> 8);
  out[10] = static_cast<char>((kRecord + 10) & 0xFF);
  out[11] = static_cast<char>((kRecord + 10) >> 8);
  for (uint32_t n = 0; n < count_of(t); ++n)
    out += t.substr(kHeader + n * kRecord, kRecord) + std::string(10, ' ');
  return out + '\x1a';
}
std::string rewritten(std::string t) {  // record 8 (tape 7) with another title
  t.replace(kHeader + 7 * kRecord + 5, 17, "Changed Elsewhere");
  return t;
}
std::string appended(std::string t) {  // tape 5 after the last record
  std::string record = t.substr(kHeader + 3 * kRecord, kRecord);
  record.replace(1, 4, "   5");
  t.insert(kHeader + count_of(t) * kRecord, record);
  put_count(t, count_of(t) + 1);
  return t;
}

struct Change {
  const char* what;
  std::string (*bytes)(std::string);
  bool renamed;  // a copy renamed into place; else written over the file in place
};
std::string widened_copy(std::string t) { return widened(t); }
const Change kChanges[] = {{"packed", packed, false},
                           {"a field added, a copy renamed in", widened_copy, true},
                           {"the same record rewritten", rewritten, false},
                           {"a tape appended", appended, false}};

class OutsideWrites : public ::testing::Test {
 protected:
  // The table as the fixture has it, nothing else in the folder; `change` ready for the
  // other program in outside.dat, and the shell command that puts it in place.
  std::string reset(const Change& change) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      std::filesystem::remove_all(entry.path());
    std::filesystem::copy_file(fixture("tapes8_pydbf.DAT"), dir.file("KESTREL.DAT"));
    before = read_bytes(dir.file("KESTREL.DAT"));
    changed = change.bytes(before);
    write_bytes(dir.file("outside.dat"), changed);
    return change.renamed ? "cp outside.dat outside.tmp && mv outside.tmp KESTREL.DAT"
                          : "cat outside.dat > KESTREL.DAT";
  }
  std::string table() { return read_bytes(dir.file("KESTREL.DAT")); }
  // Nothing of the command's left: no backup, no new file beside the table.
  void expect_nothing_written(const std::string& what) {
    EXPECT_FALSE(std::filesystem::exists(dir.file("BACKUP")) &&
                 !std::filesystem::is_empty(dir.file("BACKUP")))
        << what;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      EXPECT_NE(entry.path().extension(), ".new") << what << ": " << entry.path();
  }
  // The tool on a terminal: when it asks its question, `change` is run in the folder and
  // yes answered.
  std::string asked(const std::vector<std::string>& words, const std::string& change) {
    return on_a_terminal(
        dir.path(), words,
        [&] { EXPECT_EQ(std::system(("cd " + dir.path() + " && " + change).c_str()), 0); }, "y");
  }
  TempDir dir;
  std::string before, changed;
};

TEST_F(OutsideWrites, AtTheEditorTheEditWritesNothing) {
  for (const Change& change : kChanges) {
    const std::string command = reset(change);
    write_bytes(dir.file("editor.sh"), "#!/bin/sh\n" + command +
                                           " && sed -i 's/lower case title/Upper Case Title/' "
                                           "\"$1\"\n");
    std::filesystem::permissions(dir.file("editor.sh"), std::filesystem::perms::owner_all);
    const std::string out =
        run_command("cd " + dir.path() + " && TMPDIR=" + dir.path() +
                    " VISUAL= EDITOR=./editor.sh " + SPOOL_TOOL + " edit 7 </dev/null");
    EXPECT_NE(out.find(kRefused), std::string::npos) << change.what << "\n" << out;
    EXPECT_NE(out.find("exit 768"), std::string::npos) << change.what << "\n" << out;
    EXPECT_EQ(table(), changed) << change.what;
    expect_nothing_written(change.what);
  }
}

TEST_F(OutsideWrites, AtTheQuestionDeleteAndImportWriteNothing) {
  for (const Change& change : kChanges) {
    const std::string command = reset(change);
    const std::string out = asked({"delete", "7"}, command);
    EXPECT_NE(out.find(kRefused), std::string::npos) << change.what << "\n" << out;
    EXPECT_NE(out.find("exit 3"), std::string::npos) << change.what << "\n" << out;
    EXPECT_EQ(table(), changed) << change.what;
    expect_nothing_written(change.what);
  }
  // An import copies every record the table holds as it renames: a record rewritten in place
  // goes along with the tapes added; anything else it has not read is refused.
  for (const Change& change : kChanges) {
    const std::string command = reset(change);
    write_bytes(dir.file("more.csv"), "TNUM,TITLE\n20,Twenty\n");
    const std::string out = asked({"import", "more.csv"}, command);
    if (change.bytes == rewritten) {
      EXPECT_NE(out.find("Added 1 tape"), std::string::npos) << out;
      const std::string now = table();
      EXPECT_EQ(now.substr(kHeader, 9 * kRecord), changed.substr(kHeader, 9 * kRecord));
      EXPECT_EQ(count_of(now), 10u);
      continue;
    }
    EXPECT_NE(out.find(kRefused), std::string::npos) << change.what << "\n" << out;
    EXPECT_NE(out.find("exit 3"), std::string::npos) << change.what << "\n" << out;
    EXPECT_EQ(table(), changed) << change.what;
    expect_nothing_written(change.what);
  }
}

// The host's file system, with another program's append to KESTREL.DAT as the new table
// is begun beside it (once the backup is made).
class AppendingMeanwhile : public PosixFileSystem {
 public:
  int open(const std::string& path, int flags, mode_t mode) override {
    const size_t name = path.find("/KESTREL.DAT.");
    if ((flags & O_CREAT) != 0 && name != std::string::npos && appended_table.empty() &&
        path.size() > 4 && path.substr(path.size() - 4) == ".new") {
      const std::string table = path.substr(0, name) + "/KESTREL.DAT";
      appended_table = appended(read_bytes(table));
      write_bytes(table, appended_table);
    }
    return PosixFileSystem::open(path, flags, mode);
  }
  std::string appended_table;
};

TEST_F(OutsideWrites, RepairAndRestoreProveTheTableBeforeTheRename) {
  // A table without its end-of-file byte, for repair to mend; a backup, for restore.
  reset(kChanges[0]);
  write_bytes(dir.file("KESTREL.DAT"), before.substr(0, before.size() - 1));
  ASSERT_EQ(run_command(std::string(SPOOL_TOOL) + " delete 2 --yes -C " + dir.path()).find("exit"),
            std::string::npos);
  for (const char* command : {"repair", "restore"}) {
    const std::string backups_before =
        run_command(std::string(SPOOL_TOOL) + " backups -C " + dir.path());
    AppendingMeanwhile fs;
    std::vector<std::string> words{command, "-C", dir.path()};
    if (std::string(command) == "restore") words.push_back("1");
    EXPECT_EQ(table_testing::run_tool_in_process(fs, words), tool::kInUse) << command;
    ASSERT_FALSE(fs.appended_table.empty()) << command;
    EXPECT_EQ(table(), fs.appended_table) << command;
    EXPECT_EQ(run_command(std::string(SPOOL_TOOL) + " backups -C " + dir.path()), backups_before)
        << command;
  }
}

}  // namespace
