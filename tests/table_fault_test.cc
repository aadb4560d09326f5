// A disk that fails or stops under the table: a failed write or sync leaves the table as
// it was before the statement, with the failure reported; a kill at any instant leaves a
// table that opens, here and in other software, with every completed record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "dbf_peer.h"
#include "services/table/backup.h"
#include "table_support.h"

using namespace table_testing;

namespace {

// tapes8 as B:T.DAT, in title order through B:T.NTX, on a disk that fails on demand.
struct Faulty {
  FaultyFileSystem fs;
  Drive d{fs};
  std::unique_ptr<Table> t;
  std::string table_before, index_before;
  std::vector<std::string> names_before, walk_before;

  Faulty() {
    d.copy("tapes8_pydbf.DAT", "T.DAT");
    t = d.table();
    t->use("B:T.DAT");
    t->index_on("TITLE", "B:T");
    t->go_to(3);
    table_before = read_bytes(d.dir.file("T.DAT"));
    index_before = read_bytes(d.dir.file("T.NTX"));
    names_before = d.dir.names();
    walk_before = walk(*t);
    t->go_to(3);
  }
  bool unchanged() {
    return read_bytes(d.dir.file("T.DAT")) == table_before &&
           read_bytes(d.dir.file("T.NTX")) == index_before && d.dir.names() == names_before;
  }
};

// A walk put in tape number order, equal numbers as they stood.
std::vector<std::string> by_number(std::vector<std::string> walked) {
  std::stable_sort(walked.begin(), walked.end(), [](const std::string& a, const std::string& b) {
    return std::stol(a) < std::stol(b);
  });
  return walked;
}

const struct Statement {
  const char* name;
  std::function<void(Table&)> run;
  // The order after the statement failed, from the order before it.
  std::function<std::vector<std::string>(std::vector<std::string>)> order;
} statements[] = {
    {"append", [](Table& t) { t.append_blank(); }, {}},
    {"put", [](Table& t) { t.put(t.field("TITLE"), "Changed"); }, {}},
    {"delete", [](Table& t) { t.delete_record(); }, {}},
    // The index built stays in control when its file cannot be written.
    {"index on", [](Table& t) { t.index_on("TNUM", "B:T"); }, by_number},
    {"reindex", [](Table& t) { t.reindex(); }, {}},
};

}  // namespace

TEST(TableFaults, AFailedWriteOrSyncLeavesTheTableAsBeforeTheStatement) {
  for (const Statement& s : statements) {
    for (auto kind : {FaultyFileSystem::write_call, FaultyFileSystem::sync_call,
                      FaultyFileSystem::rename_call}) {
      for (int nth = 1;; ++nth) {
        Faulty run;
        run.fs.fail(kind, nth);
        s.run(*run.t);
        if (!run.fs.fired()) break;
        const std::string where = std::string(s.name) + " failing call " + std::to_string(nth) +
                                  " of kind " + std::to_string(kind);
        ASSERT_EQ(run.d.failures.size(), 1u) << where;
        EXPECT_NE(run.d.failures[0].dos_error, 0) << where;
        if (run.d.failures[0].cause.rfind("sync folder", 0) == 0) {
          // The new index file was in place already; only its folder entry may not last.
          EXPECT_NE(std::string(s.name).find("index"), std::string::npos) << where;
          continue;
        }
        EXPECT_TRUE(run.unchanged()) << where;
        EXPECT_EQ(run.t->reccount(), 9) << where;
        EXPECT_EQ(walk(*run.t), s.order ? s.order(run.walk_before) : run.walk_before) << where;
        // The table goes on: the same statement now works.
        run.t->go_to(3);
        s.run(*run.t);
        EXPECT_EQ(run.d.failures.size(), 1u) << where;
      }
    }
  }
}

TEST(TableFaults, AFullDiskDuringPackLeavesTheTableOrPacksItWhole) {
  int before = 0, after = 0;
  for (auto kind : {FaultyFileSystem::write_call, FaultyFileSystem::sync_call,
                    FaultyFileSystem::rename_call, FaultyFileSystem::link_call}) {
    for (int nth = 1;; ++nth) {
      Faulty run;
      run.t->delete_record();
      run.table_before = read_bytes(run.d.dir.file("T.DAT"));
      run.fs.fail(kind, nth);
      run.t->pack();
      if (!run.fs.fired()) break;
      const std::string where =
          "failing call " + std::to_string(nth) + " of kind " + std::to_string(kind);
      ASSERT_EQ(run.d.failures.size(), 1u) << where;
      if (run.unchanged()) {
        // Failed before the packed file took the old one's place.
        ++before;
        EXPECT_EQ(run.t->reccount(), 9) << where;
        EXPECT_EQ(walk(*run.t), run.walk_before) << where;
      } else {
        // The packed table is in place (a folder sync or the index file failed after).
        ++after;
        EXPECT_EQ(run.t->reccount(), 7) << where;
        EXPECT_EQ(read_bytes(run.d.dir.file("T.DAT")).size(), 769u + 7 * 665 + 1) << where;
        EXPECT_EQ(walk(*run.t).size(), 7u) << where;
        // The table as it stood is the one backup.
        const auto backups = list_backups(run.d.dir.file("T.DAT"));
        ASSERT_EQ(backups.size(), 1u) << where;
        EXPECT_EQ(read_bytes(backups[0].path), run.table_before) << where;
        run.names_before.push_back("BACKUP");
        std::sort(run.names_before.begin(), run.names_before.end());
      }
      EXPECT_EQ(run.d.dir.names(), run.names_before) << where;  // no stray new file
    }
  }
  EXPECT_GE(before, 4);
  EXPECT_GE(after, 2);
}

// The program killed after each change it makes to its files, in turn.
TEST(TableFaults, AKillAtAnyInstantLeavesATableThatOpensWithEveryCompletedRecord) {
  const bool peer = have_dbfread();
  std::string peer_before;
  const struct {
    const char* name;
    std::function<void(Table&)> run;
    long records_after;
  } sequences[] = {
      {"append and edit",
       [](Table& t) {
         t.append_blank();
         t.put(t.field("TITLE"), "Killed");
         t.sync();
         t.go_top();
       },
       10},
      {"delete and pack",
       [](Table& t) {
         t.delete_record();
         t.sync();
         t.pack();
       },
       7},
      {"index on", [](Table& t) { t.index_on("TNUM", "B:T"); }, 9},
  };
  for (const auto& s : sequences) {
    const bool packs = std::string(s.name) == "delete and pack";
    for (int changes = 0;; ++changes) {
      Faulty run;
      const std::string path = run.d.dir.file("T.DAT");
      const std::string folder = run.d.dir.path();
      if (peer && peer_before.empty()) peer_before = dbfread_dump(folder, path);
      run.fs.stop_after(changes);
      try {
        s.run(*run.t);
        run.t->close();
      } catch (const Killed&) {
      }
      run.t.reset();  // after a kill its closing writes are lost
      const bool completed = !run.fs.killed();
      const std::string where = std::string(s.name) + " killed after " + std::to_string(changes);

      auto again = run.d.table();
      ASSERT_TRUE(again->use("B:T.DAT")) << where << ": " << run.d.failures.front().cause;
      const std::string file = read_bytes(path);
      const long n = again->reccount();
      EXPECT_TRUE(n == 9 || n == s.records_after) << where;
      if (n == 9) {
        // Every record as it was, but for the deletion mark of record 3.
        std::string expected = run.table_before.substr(769, 9 * 665);
        expected[2 * 665] = file[769 + 2 * 665];
        EXPECT_EQ(file.substr(769, 9 * 665), expected) << where;
      } else if (n == 10) {
        EXPECT_EQ(file.substr(769, 9 * 665), run.table_before.substr(769, 9 * 665)) << where;
        again->go_to(10);
        const std::string title = again->text("TITLE");
        EXPECT_TRUE(title == std::string(30, ' ') || title == "Killed" + std::string(24, ' '))
            << where;
      }
      // An index left from any moment opens, or is reported; walking it never fails.
      again->set_index("B:T");
      for (again->go_top(); !again->eof(); again->skip()) again->text("TITLE");
      if (peer) {
        const std::string seen = dbfread_dump(folder, path);
        EXPECT_EQ(seen.find("exit"), std::string::npos) << where << "\n" << seen;
        // dbfread reads by the data: the records that were there read as they were.
        const size_t live = peer_before.find("[true");
        if (!packs) {
          EXPECT_EQ(seen.substr(0, live), peer_before.substr(0, live)) << where;
        }
      }
      if (completed) break;
    }
  }
}

// A Delete is one pack that leaves out the title's records (and those other software
// marked) with backups on: killed after each change it makes, the table is exactly as before
// or exactly as after, never marked, and every backup present is a whole table. The next
// pack after a kill goes through and leaves no backup that is the live table itself.
TEST(TableFaults, AKillAtEveryStepOfADeleteLeavesTheTableBeforeOrAfterAndEveryBackupWhole) {
  const std::string summer = "Summer Hits" + std::string(19, ' ');
  int kills = 0;
  for (int changes = 0;; ++changes) {
    Faulty run;
    const std::string path = run.d.dir.file("T.DAT");
    // Ten older backups, each of its own bytes, so that this pack's keeping of ten removes one.
    std::filesystem::create_directory(run.d.dir.file("BACKUP"));
    std::map<std::string, std::string> old_backups;
    for (int day = 1; day <= 10; ++day) {
      char name[32];
      std::snprintf(name, sizeof name, "T-202403%02d-090000.DAT", day);
      std::string bytes = run.table_before;
      bytes[769 + 10] = static_cast<char>('a' + day);  // a title of its own
      write_bytes(run.d.dir.file(std::string("BACKUP/") + name), bytes);
      old_backups[name] = bytes;
    }
    std::string after_bytes;
    run.fs.stop_after(changes);
    try {
      run.t->pack_without(run.t->field("TITLE"), summer);
      run.t->close();
    } catch (const Killed&) {
    }
    run.t.reset();
    const bool completed = !run.fs.killed();
    const std::string where = "killed after " + std::to_string(changes);
    if (!completed) ++kills;

    const std::string file = read_bytes(path);
    const bool before = file.substr(4) == run.table_before.substr(4);
    // The program started again, on a disk that works.
    const Dos restarted(run.d.settings(), host_file_system());
    auto again = std::make_unique<Table>(restarted);
    ASSERT_TRUE(again->use("B:T.DAT")) << where;
    if (!before) {
      // Records 3 and 4 (the title) and 6 (marked by other software) gone, the rest whole.
      ASSERT_EQ(again->reccount(), 6) << where;
      const long kept[] = {1, 2, 5, 7, 8, 9};
      for (long n = 1; n <= 6; ++n)
        EXPECT_EQ(file.substr(769 + (n - 1) * 665, 665),
                  run.table_before.substr(769 + (kept[n - 1] - 1) * 665, 665))
            << where;
    }
    // Each backup is an older one as it was, or a whole table as it stood before a pack.
    auto check_backups = [&](const std::string& when, const std::string& also) {
      for (const BackupFile& b : list_backups(path)) {
        const std::string bytes = read_bytes(b.path);
        auto it = old_backups.find(b.name);
        const bool whole = it != old_backups.end()
                               ? bytes == it->second
                               : bytes.substr(4) == run.table_before.substr(4) || bytes == also;
        EXPECT_TRUE(whole) << where << when << ": " << b.name;
      }
    };
    check_backups("", "");
    EXPECT_LE(list_backups(path).size(), 11u) << where;
    // The program starts again and packs: a link the kill left names the table that this
    // pack backs up, and is not kept as a second backup of it.
    again->pack();
    again->close();
    check_backups(", packed again", file);
    EXPECT_EQ(list_backups(path).size(), 10u) << where;
    std::set<ino_t> files;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    files.insert(st.st_ino);
    for (const BackupFile& b : list_backups(path)) {
      ASSERT_EQ(::stat(b.path.c_str(), &st), 0);
      EXPECT_TRUE(files.insert(st.st_ino).second) << where << ": " << b.name;
    }
    if (completed) break;
  }
  EXPECT_GE(kills, 5);
}
