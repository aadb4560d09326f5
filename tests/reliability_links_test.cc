// Links planted in a shared data folder by someone who can write to it: the program's new
// files are made new under names no one can know beforehand, and its own index files are
// replaced by name, so no planted link steers its bytes into a file elsewhere. A table the
// user reached through a link of their own is packed where it really is, the link kept,
// and a pack keeps the table's owner and permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "scenario.h"
#include "table_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<Tape> catalogue() {
  return {tape(3, "Summer Hits", "The Lamps"), tape(5, "Night Drive", "Mara Vell"),
          tape(8, "Summer Hits", "Other Band")};
}

// Delete's title, confirmed: both "Summer Hits" go and the table is packed.
void delete_and_pack(Scenario& s) {
  s.keys(key::enter, "3", "Summer Hits", key::enter, key::page_down, "Y");
}

}  // namespace

TEST(PlantedLinks, NoLinkInTheDataFolderLetsTheProgramWriteElsewhere) {
  const struct {
    const char* planted;  // a link by this name, to a file outside the folder
    void (*run)(Scenario&);
  } attacks[] = {
      // The title index is rebuilt at every start.
      {"KESTREL.NTX", [](Scenario& s) { s.keys(key::enter); }},
      // Utilities' custom index.
      {"CUSTOM.NTX", [](Scenario& s) { s.keys(key::enter, "5", "1"); }},
      // The names a pack and an index build once wrote their new files under.
      {"KESTREL.DAT.new", delete_and_pack},
      {"KESTREL.NTX.new", [](Scenario& s) { s.keys(key::enter); }},
  };
  for (const auto& a : attacks) {
    SCOPED_TRACE(a.planted);
    table_testing::TempDir elsewhere;
    const std::string victim = elsewhere.file("victim");
    table_testing::write_bytes(victim, "precious\n");
    Scenario s(catalogue());
    fs::create_symlink(victim, s.dir + "/" + a.planted);
    a.run(s);
    s.run();
    EXPECT_EQ(table_testing::read_bytes(victim), "precious\n");
    EXPECT_EQ(elsewhere.names(), std::vector<std::string>{"victim"});
    for (const std::string& left : table_testing::replacement_files(s.dir))
      EXPECT_EQ(left, a.planted);  // no new file of the program's left behind
  }
  // An index the program writes replaces the link, not the file it names.
  Scenario s(catalogue());
  table_testing::TempDir elsewhere;
  table_testing::write_bytes(elsewhere.file("victim"), "precious\n");
  fs::create_symlink(elsewhere.file("victim"), s.dir + "/KESTREL.NTX");
  s.keys(key::enter);
  s.run();
  EXPECT_FALSE(fs::is_symlink(s.dir + "/KESTREL.NTX"));
  EXPECT_EQ(s.file("KESTREL.NTX").substr(0, 8), "SPOOLNTX");
}

TEST(PlantedLinks, ATableTheUserLinkedIsPackedWhereItIsAndTheLinkStays) {
  Scenario s(catalogue());
  table_testing::TempDir elsewhere;
  const std::string real = elsewhere.file("TAPES.DBF");
  fs::rename(s.dir + "/KESTREL.DAT", real);
  fs::create_symlink(real, s.dir + "/KESTREL.DAT");
  delete_and_pack(s);
  s.run();
  EXPECT_TRUE(fs::is_symlink(s.dir + "/KESTREL.DAT"));
  const auto tapes = read_table(real);
  ASSERT_EQ(tapes.size(), 1u);
  EXPECT_EQ(tapes[0].text("TITLE"), "Night Drive");
  EXPECT_EQ(elsewhere.names(), std::vector<std::string>{"TAPES.DBF"});
}

// Run by another user (here: the tests' own, on a table another owns), a pack leaves the
// table with its owner, group and permissions.
TEST(PlantedLinks, APackKeepsTheTablesOwnerAndPermissions) {
  Scenario s(catalogue());
  const std::string table = s.dir + "/KESTREL.DAT";
  ASSERT_EQ(::chmod(table.c_str(), 0640), 0);
  const bool can_give = ::chown(table.c_str(), 4321, 4322) == 0;  // only as root
  struct stat before;
  ASSERT_EQ(::stat(table.c_str(), &before), 0);
  delete_and_pack(s);
  s.run();
  ASSERT_EQ(s.tapes().size(), 1u);  // packed
  struct stat after;
  ASSERT_EQ(::stat(table.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  if (can_give) {
    EXPECT_EQ(after.st_uid, 4321u);
  }
}
