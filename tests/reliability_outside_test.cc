// The table changed by a program that takes no lock, while this one runs: a second process
// acts at the main menu, then the user goes on. Records another program appended are kept;
// a table shortened under the program, or another file put at its name, is reported as
// changed by another program, never a crash, and nothing is written into the old file.
#include <gtest/gtest.h>
#include <unistd.h>

#include "dbf_peer.h"
#include "scenario.h"
#include "table_support.h"

using table_testing::run_command;

namespace {

// Enough tapes for the file to span pages of memory: a read from a page the file no longer
// reaches is what faults.
std::vector<Tape> catalogue() {
  std::vector<Tape> tapes{tape(3, "Summer Hits", "The Lamps"), tape(8, "Summer Hits", "Other")};
  for (int n = 10; n < 50; ++n) tapes.push_back(tape(n, "Filler " + std::to_string(n)));
  tapes.push_back(tape(5, "Night Drive", "Mara Vell"));
  return tapes;
}

struct OutsideRun {
  Scenario s{catalogue()};
  std::string before = s.file("KESTREL.DAT");
  std::vector<std::string> reports;  // row 0 at each failure report

  // The next key (at the main menu) first runs `command` in the data folder.
  void meanwhile(const std::string& command) {
    s.display.at_next_key([this, command](const Screen&) {
      const std::string out = run_command("cd '" + s.dir + "' && " + command);
      EXPECT_EQ(out, "") << command;
    });
  }
  // Answers a failure report with I.
  void ignore_report() {
    s.display.at_next_key([this](const Screen& sc) { reports.push_back(sc.row_text(0)); });
    s.keys("I");
  }
  void add(const std::string& tnum, const std::string& title) {
    s.keys("1", tnum, key::enter, title, key::enter, "Someone", key::page_down, "N");
  }
};

const std::string kPackInPlace = table_testing::pack_in_place_command("KESTREL.DAT");

}  // namespace

TEST(OutsideChanges, ATapeAnotherProgramAppendedIsKeptByTheNextAdd) {
  if (!table_testing::have_dbffile()) GTEST_SKIP() << "npm's dbffile is not installed";
  OutsideRun r;
  r.s.keys(key::enter);
  r.s.display.at_next_key([&r](const Screen&) {
    EXPECT_EQ(table_testing::dbffile_append(r.s.dir + "/KESTREL.DAT", 42, "From Elsewhere"), "");
  });
  r.add("77", "Typed Here");
  r.s.run();
  const auto tapes = r.s.tapes();
  ASSERT_EQ(tapes.size(), 45u);
  EXPECT_EQ(tapes[43].number("TNUM"), 42);
  EXPECT_EQ(tapes[43].text("TITLE"), "From Elsewhere");
  EXPECT_EQ(tapes[44].number("TNUM"), 77);
  EXPECT_EQ(tapes[44].text("TITLE"), "Typed Here");
  EXPECT_EQ(r.reports, std::vector<std::string>{});
  // The title index holds their tape too.
  EXPECT_EQ(table_testing::read_bytes(r.s.dir + "/KESTREL.NTX")[24], 45);
}

// Two tapes another program appended while the program stood at the menu: an Update finds
// the last of them by its title.
TEST(OutsideChanges, TheLastOfTwoTapesAnotherProgramAppendedIsFoundByItsTitle) {
  if (!table_testing::have_dbffile()) GTEST_SKIP() << "npm's dbffile is not installed";
  OutsideRun r;
  r.s.keys(key::enter);
  r.s.display.at_next_key([&r](const Screen&) {
    for (const auto& [tnum, title] : {std::pair{42, "From Elsewhere"}, std::pair{43, "Zebra Last"}})
      EXPECT_EQ(table_testing::dbffile_append(r.s.dir + "/KESTREL.DAT", tnum, title), "");
  });
  r.s.keys("2", "Zebra Last", key::enter);
  r.s.run();
  EXPECT_EQ(r.s.screen().text(1, 70, 8), " Update ");
  EXPECT_EQ(r.s.screen().text(2, 45, 4), "  43");
  EXPECT_EQ(r.s.screen().text(5, 28, 10), "Zebra Last");
  EXPECT_EQ(r.reports, std::vector<std::string>{});
  EXPECT_EQ(r.s.tapes().size(), 45u);
}

TEST(OutsideChanges, ATableShortenedOrReplacedIsReportedAndNeverWrittenTo) {
  const struct {
    const char* what;
    std::string command;
    void (*then)(OutsideRun&);  // the keys after the change
  } cases[] = {
      {"packed in place, then Update's lookup", kPackInPlace,
       [](OutsideRun& r) { r.s.keys("2", "Night Drive", key::enter); }},
      {"packed in place, then Add", kPackInPlace, [](OutsideRun& r) { r.s.keys("1"); }},
      {"restored over it, then Add", "cp KESTREL.DAT R.TMP && mv R.TMP KESTREL.DAT",
       [](OutsideRun& r) { r.s.keys("1"); }},
      {"restored over it, then Delete", "cp KESTREL.DAT R.TMP && mv R.TMP KESTREL.DAT",
       [](OutsideRun& r) { r.s.keys("3", "Summer Hits", key::enter, key::page_down, "Y"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OutsideRun r;
    r.s.keys(key::enter);
    // A second name for the file the program opened, to see it after it is replaced.
    ASSERT_EQ(::link((r.s.dir + "/KESTREL.DAT").c_str(), (r.s.dir + "/OPENED.DAT").c_str()), 0);
    r.meanwhile(c.command);
    c.then(r);
    r.ignore_report();
    r.s.run();
    ASSERT_FALSE(r.reports.empty());
    EXPECT_NE(r.reports[0].find("DOS error 33"), std::string::npos) << r.reports[0];
    EXPECT_NE(r.reports[0].find("KESTREL.DAT"), std::string::npos) << r.reports[0];
    const std::string after = r.s.file("KESTREL.DAT");
    if (c.command == kPackInPlace) {
      EXPECT_EQ(after.size(), 769u + 665 + 1);  // as the other program left it
    } else {
      EXPECT_EQ(after, r.before);                   // the restored file, untouched
      EXPECT_EQ(r.s.file("OPENED.DAT"), r.before);  // and the old one too
    }
  }
}

// After the report the table is closed; the next USE opens the file now at the name.
TEST(OutsideChanges, TheNextUseOpensTheFileNowAtTheName) {
  table_testing::Drive d;
  d.copy("tapes8_pydbf.DAT", "T.DAT");
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T.DAT"));
  d.copy("odd_count_too_small.DAT", "NEW.DAT");
  ASSERT_EQ(::rename(d.dir.file("NEW.DAT").c_str(), d.dir.file("T.DAT").c_str()), 0);
  t->go_to(2);
  t->put(t->field("TITLE"), "Lost?");
  ASSERT_EQ(d.failures.size(), 1u);
  EXPECT_EQ(d.failures[0].dos_error, 33);
  EXPECT_EQ(d.failures[0].cause, "changed by another program");
  EXPECT_FALSE(t->is_open());
  ASSERT_TRUE(t->use("B:T.DAT"));
  EXPECT_EQ(t->reccount(), 8);
  t->go_to(2);
  t->put(t->field("TITLE"), "Kept");
  t->close();
  EXPECT_EQ(d.failures.size(), 1u);
  EXPECT_EQ(table_testing::read_bytes(d.dir.file("T.DAT")).substr(769 + 665 + 5, 4), "Kept");
}
