// Backups of a table: their names by the clock, never overwriting, and how many stay.
#include "services/table/backup.h"

#include <gtest/gtest.h>

#include "table_support.h"

using namespace table_testing;

namespace {

Clock at(int year, int month, int day, int hour, int minute, int second) {
  Clock c;
  c.year = year, c.month = month, c.day = day, c.hour = hour, c.minute = minute, c.second = second;
  return c;
}

// The names in the order list_backups gives them, so a comparison with a vector checks the order
// too. The table itself need not exist: the test of the kept count has removed it by the time it
// asks.
std::vector<std::string> names(const std::string& table) {
  std::vector<std::string> out;
  for (const BackupFile& b : list_backups(table)) out.push_back(b.name);
  return out;
}

}  // namespace

TEST(Backup, NamesReadBackAndOthersAreNotBackups) {
  EXPECT_EQ(backup_name("KESTREL.DAT", at(2024, 12, 5, 9, 3, 7)), "KESTREL-20241205-090307.DAT");
  // The name comes out in capitals whatever the case of the table's name, and a serial given as 3
  // is added as "-3" before the extension.
  EXPECT_EQ(backup_name("kestrel.dat", at(2024, 12, 5, 9, 3, 7), 3),
            "KESTREL-20241205-090307-3.DAT");
  // A name without a serial reads as serial 1, and "-1" written out is refused, so the first
  // backup of a second has one spelling. The other refused names have a time cut short, a letter
  // in the date, another extension, another table's name, a dash with no number, or no time at
  // all.
  const struct {
    const char* name;
    bool backup;
    int serial;
  } cases[] = {
      {"KESTREL-20241205-090307.DAT", true, 1},     {"kestrel-20241205-090307.dat", true, 1},
      {"KESTREL-20241205-090307-12.DAT", true, 12}, {"KESTREL-20241205-090307-1.DAT", false, 0},
      {"KESTREL-20241205-0903.DAT", false, 0},      {"KESTREL-2024120X-090307.DAT", false, 0},
      {"KESTREL-20241205-090307.NTX", false, 0},    {"OTHER-20241205-090307.DAT", false, 0},
      {"KESTREL-20241205-090307-.DAT", false, 0},   {"KESTREL.DAT", false, 0},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_backup_name("KESTREL.DAT", c.name);
    ASSERT_EQ(parsed.has_value(), c.backup) << c.name;
    // A refused name has no parsed value to look into.
    if (!parsed) continue;
    EXPECT_EQ(parsed->serial, c.serial) << c.name;
    EXPECT_EQ(parsed->time.year, 2024);
    EXPECT_EQ(parsed->time.day, 5);
    EXPECT_EQ(parsed->time.second, 7);
  }
}

// Backups made one after another, `made` of them at the times given, with `keep` of them
// to stay: which names are left, oldest made first.
TEST(Backup, TheNewestKeepStayAndNoneIsOverwritten) {
  // In "the same second" four backups get the plain name, then -2, -3 and -4; with three to stay
  // the plain one goes, and the serials of the others are not moved down. With a count of 0, make
  // still has to succeed though nothing is left.
  const struct Case {
    const char* what;
    long keep;
    std::vector<Clock> times;
    std::vector<std::string> left;
  } cases[] = {
      {"none kept", 0, {at(2024, 1, 1, 10, 0, 0)}, {}},
      {"one kept",
       1,
       {at(2024, 1, 1, 10, 0, 0), at(2024, 1, 1, 10, 0, 5)},
       {"T-20240101-100005.DAT"}},
      {"within the count",
       10,
       {at(2024, 1, 1, 10, 0, 0), at(2024, 1, 2, 10, 0, 0)},
       {"T-20240101-100000.DAT", "T-20240102-100000.DAT"}},
      {"the same second",
       3,
       {at(2024, 1, 1, 10, 0, 0), at(2024, 1, 1, 10, 0, 0), at(2024, 1, 1, 10, 0, 0),
        at(2024, 1, 1, 10, 0, 0)},
       {"T-20240101-100000-2.DAT", "T-20240101-100000-3.DAT", "T-20240101-100000-4.DAT"}},
      {"the oldest go",
       2,
       {at(2024, 1, 3, 0, 0, 0), at(2024, 1, 4, 0, 0, 0), at(2024, 1, 5, 0, 0, 0)},
       {"T-20240104-000000.DAT", "T-20240105-000000.DAT"}},
      // A clock set back: the backup made first goes, and the one just made is the newest.
      {"a clock set back",
       2,
       {at(2024, 6, 1, 0, 0, 0), at(2024, 6, 2, 0, 0, 0), at(2023, 1, 1, 0, 0, 0)},
       {"T-20240602-000000.DAT", "T-20230101-000000.DAT"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string table = dir.file("T.DAT");
    for (size_t i = 0; i < c.times.size(); ++i) {
      write_bytes(table, "table " + std::to_string(i));  // a new file each time, as a pack
      TableBackup backup(host_file_system(), table, c.keep);
      Failure failure;
      ASSERT_TRUE(backup.make(c.times[i], failure)) << c.what << ": " << failure.cause;
      // Without this call the backup would be taken away when the object goes out of scope at the
      // end of the round.
      backup.keep();
      // A backup can be a second name for the table's own file. Removing the table's name first
      // makes the next write start a new file; writing into the old one would change the backup's
      // bytes as well.
      std::filesystem::remove(table);
    }
    EXPECT_EQ(names(table), c.left) << c.what;
    // Each one holds the table it was made of.
    for (const BackupFile& b : list_backups(table)) {
      const std::string bytes = read_bytes(b.path);
      // rfind with position 0 looks at the start of the text alone, so this checks the prefix and
      // not which round's table the backup holds.
      EXPECT_EQ(bytes.rfind("table ", 0), 0u) << c.what;
    }
    // The folder is not even made when no backup is to be kept.
    EXPECT_EQ(std::filesystem::exists(dir.file("BACKUP")), c.keep > 0) << c.what;
  }
}

TEST(Backup, UnkeptItGoesAndTheFolderItMadeToo) {
  TempDir dir;
  const std::string table = dir.file("T.DAT");
  write_bytes(table, "table");
  {
    // The inner block ends the backup's life without keep(), so its destructor has run before the
    // folder is looked at.
    TableBackup backup(host_file_system(), table, 10);
    Failure failure;
    ASSERT_TRUE(backup.make(at(2024, 1, 1, 0, 0, 0), failure));
    EXPECT_TRUE(std::filesystem::exists(backup.path()));
  }
  // Both the backup and the BACKUP folder made for it are gone, and the table is still there.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"T.DAT"});
}

TEST(Backup, AnExistingFolderIsFoundInAnyCaseAndAFileInItsPlaceIsReported) {
  TempDir dir;
  const std::string table = dir.file("T.DAT");
  write_bytes(table, "table");
  // The folder is in small letters while the program's own name for it is in capitals. The backup
  // is then sought under the small-letter path, which on a host that tells case apart shows that
  // the existing folder was used.
  std::filesystem::create_directory(dir.file("backup"));
  {
    TableBackup backup(host_file_system(), table, 10);
    Failure failure;
    ASSERT_TRUE(backup.make(at(2024, 1, 1, 0, 0, 0), failure));
    backup.keep();
  }
  EXPECT_TRUE(std::filesystem::exists(dir.file("backup/T-20240101-000000.DAT")));
  std::filesystem::remove_all(dir.file("backup"));
  // A plain file now holds the folder's name, so make has to fail with a DOS error and leave the
  // file's content as it was.
  write_bytes(dir.file("BACKUP"), "not a folder");
  TableBackup backup(host_file_system(), table, 10);
  Failure failure;
  EXPECT_FALSE(backup.make(at(2024, 1, 1, 0, 0, 0), failure));
  EXPECT_NE(failure.dos_error, 0);
  EXPECT_EQ(read_bytes(dir.file("BACKUP")), "not a folder");
}

// A drive that allows no second name for a file, as FAT does.
class NoLinks : public PosixFileSystem {
 public:
  // The comma sets errno first and then returns -1, the way the system call reports a failure.
  int link(const std::string&, const std::string&) override { return errno = EPERM, -1; }
};

TEST(Backup, WhereNoSecondNameIsAllowedTheBackupIsAWholeCopy) {
  NoLinks fs;
  TempDir dir;
  const std::string table = dir.file("T.DAT");
  const std::string bytes(3 << 20, 'x');  // more than one piece of the copy
  write_bytes(table, bytes);
  // A copy a kill cut short, left from before, goes.
  std::filesystem::create_directory(dir.file("BACKUP"));
  // Its time differs from those of the backups made below, so it cannot vanish by being written
  // over; it has to be cleared away.
  write_bytes(dir.file("BACKUP/T-20231231-000000.DAT.part"), "cut");
  // Both rounds use the same clock, so the second must find the first name taken and use -2, by
  // copying as well as by linking.
  for (int i = 0; i < 2; ++i) {
    TableBackup backup(fs, table, 10);
    Failure failure;
    ASSERT_TRUE(backup.make(at(2024, 1, 1, 0, 0, 0), failure)) << failure.cause;
    backup.keep();
  }
  EXPECT_EQ(names(table),
            (std::vector<std::string>{"T-20240101-000000.DAT", "T-20240101-000000-2.DAT"}));
  for (const BackupFile& b : list_backups(table)) EXPECT_EQ(read_bytes(b.path), bytes);
  EXPECT_FALSE(std::filesystem::exists(dir.file("BACKUP/T-20231231-000000.DAT.part")));
  {
    // This one is not kept, so its copy must go while the folder and the two kept backups stay.
    TableBackup unkept(fs, table, 10);
    Failure failure;
    ASSERT_TRUE(unkept.make(at(2024, 1, 2, 0, 0, 0), failure));
  }
  EXPECT_EQ(list_backups(table).size(), 2u);
  // Counts every entry in the folder, since list_backups would pass over a leftover whose name is
  // not a backup's.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("BACKUP")),
                          std::filesystem::directory_iterator()),
            2);
}
