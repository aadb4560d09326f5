// A full disk or a failing write under the whole program, at the statement that meets it:
// the failure report, I to go on, and the table exactly as it was before that statement.
// The disk fails on purpose (table_support.h); the printer is /dev/full, a real device that
// is always full. The same on a real small disk: reliability_tmpfs_test.cc.
#include <gtest/gtest.h>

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

  FaultyRun() { before = s.file("KESTREL.DAT"); }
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
  void run() {
    ScopedFileSystem scope(fs);
    s.run();
  }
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

// The pack writes a new file beside the table; when that fails the table stays whole, its
// records marked by the DELETE before it, and no half-written file is left.
TEST(FullDisk, AFailedPackLeavesTheTableAsTheDeleteLeftIt) {
  for (auto kind :
       {FaultyFileSystem::write_call, FaultyFileSystem::sync_call, FaultyFileSystem::rename_call}) {
    FaultyRun r;
    r.s.keys(key::enter, "3", "Summer Hits", key::enter, key::page_down);
    r.arm(kind);
    // The marks are writes too: the fault waits for the pack's file.
    r.s.display.at_next_key([&r, kind](const Screen&) {
      r.fs.fail(kind, kind == FaultyFileSystem::write_call ? 3 : 1);
    });
    r.s.keys("Y");
    r.ignore_report();
    r.run();
    EXPECT_EQ(r.reports, 1) << kind;
    std::string expected = r.before;
    const size_t header = 32 + 23 * 32 + 1, length = 1 + 4 + 22 * 30;
    expected[header] = expected[header + 2 * length] = '*';  // tapes 3 and 8
    EXPECT_EQ(r.records(r.s.file("KESTREL.DAT")), r.records(expected)) << kind;
    EXPECT_FALSE(r.s.exists("KESTREL.DAT.new")) << kind;
  }
}

TEST(FullDisk, AFailedIndexBuildLeavesTheTableAndNoIndexFile) {
  FaultyRun r;
  r.s.keys(key::enter, "5");
  r.arm(FaultyFileSystem::write_call);
  r.s.keys("1");
  r.ignore_report();
  r.run();
  EXPECT_EQ(r.reports, 1);
  EXPECT_NE(r.report.find("CUSTOM.NTX"), std::string::npos) << r.report;
  EXPECT_FALSE(r.s.exists("CUSTOM.NTX"));
  EXPECT_FALSE(r.s.exists("CUSTOM.NTX.new"));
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
// very next key. A replacement file is synced before it is renamed in, so a failed sync
// leaves no new file in place.
TEST(Syncs, EachWritingStatementSyncsBeforeTheNextKey) {
  struct Case {
    const char* what;
    std::vector<Scenario::Key> before;  // up to the key that writes
    std::vector<Scenario::Key> key;     // the key, armed
    const char* file;                   // named in the report
    const char* not_replaced;           // a file the failed sync must not have put in place
  } cases[] = {
      {"an append", {key::enter}, {"1"}, "KESTREL.DAT", nullptr},
      {"the end of a changed form",
       {key::enter, "2", "Night Drive", key::enter, key::enter, "Renamed"},
       {key::page_down},
       "KESTREL.DAT",
       nullptr},
      {"a pack",
       {key::enter, "3", "Night Drive", key::enter, key::page_down},
       {"Y"},
       "KESTREL.DAT",
       nullptr},
      {"an index build", {key::enter, "5"}, {"1"}, "CUSTOM.NTX", "CUSTOM.NTX"},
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
    if (c.not_replaced) {
      EXPECT_FALSE(r.s.exists(c.not_replaced)) << c.what;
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
