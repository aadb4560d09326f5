// A full disk or a failing write under the whole program, at the statement that meets it:
// the failure report, I to go on, and the table exactly as it was before that statement.
// The disk fails on purpose (table_support.h); the printer is /dev/full, a real device that
// is always full. The same on a real small disk: reliability_tmpfs_test.cc. And files the
// disk lets the program read but not write.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "scenario.h"
#include "table_support.h"

using table_testing::FaultyFileSystem;

namespace {

std::vector<Tape> catalogue() {
  return {tape(3, "Summer Hits", "The Lamps"), tape(5, "Night Drive", "Mara Vell"),
          tape(8, "Summer Hits", "Other Band")};
}

// A scenario on a disk that fails the first call of `kind` from the key it is armed at.
struct FaultyRun {
  FaultyFileSystem fs;
  Scenario s{catalogue()};
  std::string before;  // the table's bytes when the run starts
  std::string report;  // row 0 when the failure report asked
  int reports = 0;

  FaultyRun() {
    before = s.file("KESTREL.DAT");
    s.file_system = &fs;
  }
  // The next key arms the fault.
  void arm(FaultyFileSystem::Kind kind) {
    s.display.at_next_key([this, kind](const Screen&) { fs.fail(kind, 1); });
  }
  // The next key answers the failure report with I.
  void ignore_report() {
    s.display.at_next_key([this](const Screen& sc) {
      report = sc.row_text(0);
      ++reports;
    });
    s.keys("I");
  }
  void run() { s.run(); }
  // The records of the table (the header's count and each record), the date bytes aside.
  std::string records(const std::string& bytes) const {
    return bytes.substr(4, 4) + bytes.substr(8);
  }
};

}  // namespace

// A failed APPEND BLANK leaves no record to edit: the form that follows writes nowhere, so
// the tape the table stood on is not typed over.
TEST(FullDisk, AFailedAppendAddsNothingAndOverwritesNoTape) {
  FaultyRun r;
  r.s.keys(key::enter);
  r.arm(FaultyFileSystem::write_call);
  r.s.keys("1");
  r.ignore_report();
  r.s.keys("77", key::enter, "Lost Tape", key::enter, "Nobody", key::page_down, "N");
  r.run();
  EXPECT_EQ(r.reports, 1);
  EXPECT_NE(r.report.find("DOS error 39"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("KESTREL.DAT"), std::string::npos) << r.report;
  EXPECT_EQ(r.records(r.s.file("KESTREL.DAT")), r.records(r.before));
  EXPECT_EQ(r.s.screen().text(2, 26, 29), kMainTitle);
}

TEST(FullDisk, AFailedFieldWriteKeepsTheStoredValue) {
  FaultyRun r;
  r.s.keys(key::enter, "2", "Night Drive", key::enter, key::enter);
  r.arm(FaultyFileSystem::write_call);
  r.s.keys("Renamed", key::enter);
  r.ignore_report();
  r.s.keys(key::page_down);
  r.run();
  EXPECT_EQ(r.reports, 1);
  EXPECT_NE(r.report.find("DOS error 39"), std::string::npos) << r.report;
  EXPECT_EQ(r.records(r.s.file("KESTREL.DAT")), r.records(r.before));
}

// The Delete writes a new table beside the old one, without the tapes of the title, after
// linking the old one into BACKUP; when any of that fails the table stays exactly as it
// was (no tape marked), with no backup and no half-written file left.
TEST(FullDisk, AFailedDeleteLeavesTheTableAsItWas) {
  for (auto kind : {FaultyFileSystem::write_call, FaultyFileSystem::sync_call,
                    FaultyFileSystem::rename_call, FaultyFileSystem::link_call}) {
    FaultyRun r;
    r.s.keys(key::enter, "3", "Summer Hits", key::enter, key::page_down);
    r.arm(kind);
    r.s.keys("Y");
    r.ignore_report();
    r.run();
    EXPECT_EQ(r.reports, 1) << kind;
    EXPECT_EQ(r.records(r.s.file("KESTREL.DAT")), r.records(r.before)) << kind;
    EXPECT_EQ(table_testing::replacement_files(r.s.dir), std::vector<std::string>{}) << kind;
    EXPECT_FALSE(r.s.exists("BACKUP")) << kind;
  }
}

TEST(FullDisk, AFailedIndexBuildLeavesTheTableAndNoHalfWrittenIndexFile) {
  FaultyRun r;
  r.s.keys(key::enter, "5");
  r.arm(FaultyFileSystem::write_call);
  r.s.keys("1");
  r.ignore_report();
  r.run();
  EXPECT_EQ(r.reports, 1);
  EXPECT_NE(r.report.find("CUSTOM.NTX"), std::string::npos) << r.report;
  // The index built is written again as the table closes, and this time whole.
  EXPECT_EQ(r.s.file("CUSTOM.NTX").size(), 32u + 4 * 3);
  EXPECT_EQ(table_testing::replacement_files(r.s.dir), std::vector<std::string>{});
  EXPECT_EQ(r.records(r.s.file("KESTREL.DAT")), r.records(r.before));
  EXPECT_EQ(r.s.screen().text(2, 26, 29), kMainTitle);
}

// Add's closing rebuild of the title index fails: the new tape is in the table all the same.
TEST(FullDisk, AFailedRebuildAfterAddKeepsTheNewTape) {
  FaultyRun r;
  r.s.keys(key::enter, "1", "77", key::enter, "Kept Tape", key::page_down);
  r.arm(FaultyFileSystem::write_call);
  r.s.keys("N");
  r.ignore_report();
  r.run();
  EXPECT_EQ(r.reports, 1);
  EXPECT_NE(r.report.find("KESTREL.NTX"), std::string::npos) << r.report;
  const auto t = r.s.tapes();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[3].text("TITLE"), "Kept Tape");
}

// Every statement that writes the table or an index makes it durable before the next key
// is read: the first sync after the key fails, and the report of it is on the screen at the
// very next key. A replacement file is synced before it is renamed in, so the sync that
// fails is the file's, not its folder's.
TEST(Syncs, EachWritingStatementSyncsBeforeTheNextKey) {
  struct Case {
    const char* what;
    std::vector<Scenario::Key> before;  // up to the key that writes
    std::vector<Scenario::Key> key;     // the key, armed
    const char* file;                   // named in the report
    bool replaced;                      // a replacement file: its own sync, then the folder's
  } cases[] = {
      {"an append", {key::enter}, {"1"}, "KESTREL.DAT", false},
      {"the end of a changed form",
       {key::enter, "2", "Night Drive", key::enter, key::enter, "Renamed"},
       {key::page_down},
       "KESTREL.DAT",
       false},
      {"a pack",
       {key::enter, "3", "Night Drive", key::enter, key::page_down},
       {"Y"},
       "KESTREL",  // the backup made first, or the table
       true},
      {"an index build", {key::enter, "5"}, {"1"}, "CUSTOM.NTX", true},
  };
  for (const Case& c : cases) {
    FaultyRun r;
    for (const auto& k : c.before) r.s.keys({k});
    r.arm(FaultyFileSystem::sync_call);
    for (const auto& k : c.key) r.s.keys({k});
    r.ignore_report();
    r.run();
    EXPECT_EQ(r.reports, 1) << c.what;
    EXPECT_NE(r.report.find(c.file), std::string::npos) << c.what << ": " << r.report;
    if (c.replaced) {
      EXPECT_EQ(r.report.find("folder"), std::string::npos) << c.what << ": " << r.report;
    }
  }
}

TEST(FullDisk, APrinterThatIsFullIsReportedAndTheTableStays) {
  FaultyRun r;
  r.s.settings["SPOOL_PRINTER"] = "/dev/full";
  r.s.keys(key::enter, "4", key::enter, "2");
  r.ignore_report();
  r.run();
  EXPECT_EQ(r.reports, 1);
  EXPECT_NE(r.report.find("DOS error 39"), std::string::npos) << r.report;
  EXPECT_EQ(r.records(r.s.file("KESTREL.DAT")), r.records(r.before));
  EXPECT_EQ(r.s.screen().text(2, 26, 29), kMainTitle);
}

// The calls that only read go through the same file layer: a definition that cannot be
// read, and a table whose name cannot be looked at before a write, are reported as such.
TEST(FullDisk, AFailedReadOrLookIsReportedWithTheFile) {
  const struct {
    const char* what;
    FaultyFileSystem::Kind kind;
    std::vector<Scenario::Key> before, at;
    const char* file;
  } cases[] = {
      {"the listing's definition",
       FaultyFileSystem::read_call,
       {key::enter, "4", "N"},
       {"1"},
       "KESLIST.FRM"},
      {"the table before an append",
       FaultyFileSystem::stat_call,
       {key::enter},
       {"1"},
       "KESTREL.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyRun r;
    testing_dbf::write_file(
        r.s.dir + "/KESLIST.FRM",
        testing_dbf::read_file(std::string(SPOOL_SOURCE_DIR) + "/data/KESLIST.FRM"));
    for (const auto& k : c.before) r.s.keys({k});
    r.arm(c.kind);
    for (const auto& k : c.at) r.s.keys({k});
    r.ignore_report();
    r.run();
    ASSERT_EQ(r.reports, 1);
    EXPECT_NE(r.report.find("DOS error 29"), std::string::npos) << r.report;
    EXPECT_NE(r.report.find(c.file), std::string::npos) << r.report;
    EXPECT_FALSE(r.s.exists("PRINTER.TXT"));
    EXPECT_EQ(r.records(r.s.file("KESTREL.DAT")), r.records(r.before));
  }
}

// The title index cannot be written at all (a folder stands where its file goes): the index
// built stays in control, so every lookup finds the tape asked for or nothing, and every
// failed write of the index is still reported.
TEST(FullDisk, AFailedIndexWriteFollowedByLookups) {
  Scenario s(catalogue());
  std::filesystem::create_directory(s.dir + "/KESTREL.NTX");
  std::vector<std::string> reports;
  auto report_then_ignore = [&] {
    s.display.at_next_key([&](const Screen& sc) { reports.push_back(sc.row_text(0)); });
    s.keys("I");
  };
  std::map<std::string, Screen> seen;
  auto look = [&](const std::string& name) {
    s.display.at_next_key([&seen, name](const Screen& sc) { seen[name] = sc; });
  };
  s.keys(key::enter);
  report_then_ignore();  // the title index at start-up
  s.keys("2", "No Such Title", key::enter);
  look("update, a title no tape has");
  s.keys("2", "Night Drive", key::enter);
  look("update of Night Drive");
  s.keys(key::enter, key::enter, "New Artist", key::page_down);
  report_then_ignore();  // the rebuild after it
  s.keys("5", "3", "No Such Title", key::enter);
  look("find tape, a title no tape has");
  s.keys("3", "Night Drive", key::enter);
  look("delete of Night Drive");
  s.keys(key::page_down, "Y");
  report_then_ignore();  // the pack's rebuild
  s.keys("5", "1");      // a custom index, then back to the title order through SET INDEX TO
  report_then_ignore();  // the title index, written as the custom one replaces it
  s.keys("2", "Summer Hits", key::enter);
  look("update of Summer Hits after the custom index");
  s.keys(key::esc);
  report_then_ignore();
  s.run();

  EXPECT_EQ(reports.size(), 5u);
  for (const std::string& r : reports) EXPECT_NE(r.find("KESTREL.NTX"), std::string::npos) << r;
  EXPECT_EQ(seen["update, a title no tape has"].text(2, 26, 29), kMainTitle);
  EXPECT_EQ(seen["update of Night Drive"].text(2, 45, 4), "   5");
  EXPECT_EQ(seen["find tape, a title no tape has"].text(2, 26, 29), kMainTitle);
  EXPECT_EQ(seen["delete of Night Drive"].text(2, 45, 4), "   5");
  EXPECT_EQ(seen["update of Summer Hits after the custom index"].text(2, 45, 4), "   3");
  const auto t = s.tapes();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].number("TNUM"), 3);
  EXPECT_EQ(t[0].text("STAR"), "The Lamps");
  EXPECT_EQ(t[1].number("TNUM"), 8);
  EXPECT_EQ(t[1].text("STAR"), "Other Band");
  EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);
}

namespace {

// A disk on which COLOUR.SET may only be read, as on a read-only folder or medium.
struct ReadOnlySettingsDisk : table_testing::FaultyFileSystem {
  int open(const std::string& path, int flags, mode_t mode) override {
    const bool settings =
        path.size() >= 11 && path.compare(path.size() - 11, 11, "/COLOUR.SET") == 0;
    if (settings && (flags & O_ACCMODE) != O_RDONLY) return errno = EROFS, -1;
    return FaultyFileSystem::open(path, flags, mode);
  }
};

}  // namespace

// Start-up only reads the settings, so it goes on; a write in the set-up is what is reported.
TEST(ReadOnlyDisk, SettingsThatCanOnlyBeReadStartTheProgramAndOnlyAWriteIsReported) {
  ReadOnlySettingsDisk fs;
  Scenario s(catalogue());
  s.file_system = &fs;
  const std::string settings_before = s.file("COLOUR.SET");
  Screen menu;
  std::vector<std::string> reports;
  s.keys(key::enter);
  s.display.at_next_key([&](const Screen& sc) { menu = sc; });
  s.keys("5", "5", "W/R", key::enter);
  s.display.at_next_key([&](const Screen& sc) { reports.push_back(sc.row_text(0)); });
  s.keys("I", key::page_down, "0");
  s.run();
  EXPECT_EQ(menu.text(2, 26, 29), kMainTitle);
  EXPECT_EQ(menu.row_text(0), std::string(80, ' '));
  EXPECT_EQ(menu.cell(2, 26).attr, (Attr{15, 1, false}));  // the stored W+/B
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("DOS error 5 "), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("COLOUR.SET"), std::string::npos) << reports[0];
  EXPECT_EQ(s.file("COLOUR.SET"), settings_before);
  EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);
}
