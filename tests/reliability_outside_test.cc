// The table changed by a program that takes no lock, while this one runs: a second process
// acts at the main menu, then the user goes on. Records another program appended are kept;
// a table shortened under the program, or another file put at its name, is reported as
// changed by another program, never a crash, and nothing is written into the old file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

// What another program does when it rewrites one field in place: the same bytes count, the
// same records; the header's date stamped anew or left, the file's times left as the write
// set them or put back as they were.
void rewrite_field(const std::string& path, long recno, const std::string& name,
                   const std::string& text, bool stamp_date = false, bool times_back = false) {
  const std::string bytes = table_testing::read_bytes(path);
  const auto word = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  const size_t header = word(8), record = word(10);
  size_t offset = 1;  // the flag byte
  for (size_t d = 32; bytes[d] != 0x0D && bytes.compare(d, name.size() + 1, name + '\0') != 0;
       d += 32)
    offset += static_cast<unsigned char>(bytes[d + 16]);
  std::string field = text;
  field.resize(30, ' ');
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const auto at = static_cast<off_t>(header + record * static_cast<size_t>(recno - 1) + offset);
  EXPECT_EQ(::pwrite(fd, field.data(), field.size(), at), 30);
  if (stamp_date) {
    EXPECT_EQ(::pwrite(fd, "\x83\x05\x06", 3, 1), 3);  // 2031-05-06
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  if (times_back) {
    EXPECT_EQ(::futimens(fd, times), 0);
  }
  ::close(fd);
  EXPECT_EQ(table_testing::read_bytes(path).size(), bytes.size());
}

}  // namespace

// Another program rewrites a title in place while the program stands at the main menu; the
// rebuild that ends the next Add, Update, Find Tape or Find Tune, or Delete's pack, takes the
// new title in:
// the tape is found under it, no longer under the old one, and the index file holds the
// order a build makes. Neither the file's times nor its header date tell of the change.
TEST(OutsideChanges, ATitleRewrittenInPlaceIsTakenInByTheNextRebuild) {
  const struct {
    const char* what;
    std::vector<Scenario::Key> keys;  // from the main menu back to it
  } procedures[] = {
      {"Add", {"1", "77", key::enter, "Typed Here", key::enter, "Someone", key::page_down, "N"}},
      {"Update", {"2", "Night Drive", key::enter, key::page_down}},
      {"Find Tape", {"5", "3", "Night Drive", key::enter, key::page_down}},
      {"Find Tune", {"5", "4", "Sung Nowhere", key::enter}},
      {"Delete's pack", {"3", "Night Drive", key::enter, key::page_down, "Y"}},
  };
  const struct {
    const char* what;
    bool stamp_date, times_back;
  } writes[] = {
      {"times moved on, date stamped", true, false},
      {"times moved on, date left", false, false},
      {"times set back, date stamped", true, true},
      {"times set back, date left", false, true},
  };
  for (const auto& p : procedures) {
    for (const auto& w : writes) {
      SCOPED_TRACE(std::string(p.what) + ", " + w.what);
      OutsideRun r;
      r.s.keys(key::enter);
      // Record 13 is "Filler 20"; its new title sorts first of all.
      r.s.display.at_next_key([&r, &w](const Screen&) {
        rewrite_field(r.s.dir + "/KESTREL.DAT", 13, "TITLE", "Aardvark Song", w.stamp_date,
                      w.times_back);
      });
      for (const auto& k : p.keys) r.s.keys({k});
      std::string under_new, under_old;
      r.s.keys("2", "Aardvark Song", key::enter);
      r.s.display.at_next_key([&](const Screen& sc) { under_new = sc.text(2, 45, 4); });
      r.s.keys(key::page_down, "2", "Filler 20", key::enter);
      r.s.during_pause([&](const Screen& sc) { under_old = sc.text(11, 20, 18); });
      r.s.run();
      EXPECT_EQ(under_new, "  20");
      EXPECT_EQ(under_old, " Title  not found ");
      const std::string ntx = table_testing::read_bytes(r.s.dir + "/KESTREL.NTX");
      ASSERT_GT(ntx.size(), 36u);
      EXPECT_EQ(ntx[32], 13);  // the first entry, in title order
      EXPECT_EQ(r.reports, std::vector<std::string>{});
    }
  }
}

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

// The last tape or two another program appended while the program stood at the menu, its
// title index open: Update and Find Tape find the last of them by its title.
TEST(OutsideChanges, TheLastTapesAnotherProgramAppendedAreFoundByTheirTitle) {
  if (!table_testing::have_dbffile()) GTEST_SKIP() << "npm's dbffile is not installed";
  const struct {
    const char* what;
    std::vector<Scenario::Key> keys;  // from the main menu to the tape shown
    const char* marker;
  } lookups[] = {
      {"Update", {"2", "Zebra Last", key::enter}, " Update "},
      {"Find Tape", {"5", "3", "Zebra Last", key::enter}, " Found! "},
  };
  const std::vector<std::pair<int, std::string>> two = {{42, "From Elsewhere"}, {43, "Zebra Last"}};
  for (const auto& l : lookups) {
    for (const size_t appended : {size_t{1}, size_t{2}}) {
      SCOPED_TRACE(std::string(l.what) + ", " + std::to_string(appended) + " appended");
      OutsideRun r;
      r.s.keys(key::enter);
      r.s.display.at_next_key([&](const Screen&) {
        for (size_t i = two.size() - appended; i < two.size(); ++i)
          EXPECT_EQ(
              table_testing::dbffile_append(r.s.dir + "/KESTREL.DAT", two[i].first, two[i].second),
              "");
      });
      for (const auto& k : l.keys) r.s.keys({k});
      r.s.run();
      EXPECT_EQ(r.s.screen().text(1, 70, 8), l.marker);
      EXPECT_EQ(r.s.screen().text(2, 45, 4), "  43");
      EXPECT_EQ(r.s.screen().text(5, 28, 10), "Zebra Last");
      EXPECT_EQ(r.reports, std::vector<std::string>{});
      EXPECT_EQ(r.s.tapes().size(), 43u + appended);
    }
  }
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

// A song another program writes into a tape while Find Tune shows a form is found by the
// later pass of its position; one it takes out of a tape is no longer shown there.
TEST(OutsideChanges, FindTunesLaterPassesSeeWhatAnotherProgramWroteDuringAForm) {
  OutsideRun r;
  r.s.write_tapes({tape(1, "Alpha", "", {{"SS11", "Tune"}, {"SS29", "Tune"}}), tape(2, "Beta", ""),
                   tape(3, "Gamma", "")});
  std::vector<int> shown;
  const auto note_shown = [&](const Screen& sc) {
    shown.push_back(std::atoi(sc.text(2, 45, 4).c_str()));
  };
  r.s.keys(key::enter, "5", "4", "Tune", key::enter);
  r.s.display.at_next_key([&](const Screen& sc) {
    note_shown(sc);
    const std::string path = r.s.dir + "/KESTREL.DAT";
    rewrite_field(path, 3, "SS25", "Tune");  // Gamma gains the song at side two song 5
    rewrite_field(path, 1, "SS29", "");      // Alpha loses it at side two song 9
  });
  r.s.keys(key::page_down);
  r.s.display.at_next_key(note_shown);
  r.s.keys(key::page_down);
  r.s.run();
  EXPECT_EQ(shown, (std::vector<int>{1, 3}));
  EXPECT_EQ(r.s.screen().text(2, 26, 29), kMainTitle);
  EXPECT_EQ(r.reports, std::vector<std::string>{});
}
