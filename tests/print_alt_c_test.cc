// Alt-C while a print job waits on a slow printer: the quit prompt comes while the printer
// is still taking the job, in every job, and I, Q and A then act as everywhere.
#include <gtest/gtest.h>

#include <filesystem>

#include "scenario.h"

namespace {

namespace fs = std::filesystem;

// Holds a waiting Alt-C back until the printer has begun to read: the key then comes while
// the job is at the printer, as a user's would.
class AltCOncePrinting : public HeadlessDisplay {
 public:
  explicit AltCOncePrinting(std::string started) : started_(std::move(started)) {}
  bool take_alt_c() override { return fs::exists(started_) && HeadlessDisplay::take_alt_c(); }

 private:
  std::string started_;
};

// A printer that takes one byte, says so, then takes nothing more until told to go on (or
// for five seconds at most), then the rest at full speed.
std::string stalled_printer(const std::string& dir) {
  return "|dd bs=1 count=1 of='" + dir + "/out' 2>/dev/null; touch '" + dir +
         "/started'; i=0; while [ ! -e '" + dir + "/go' ] && [ $i -lt 500 ]; do sleep 0.01; " +
         "i=$((i+1)); done; cat >> '" + dir + "/out'";
}

std::vector<Tape> hundred_tapes() {
  std::vector<Tape> tapes;
  for (int n = 1; n <= 100; ++n)
    tapes.push_back(tape(n, "Title " + std::to_string(1000 - n), "Artist",
                         {{"SS11", "Song " + std::to_string(n)}, {"SS210", "Last"}}));
  return tapes;
}

TEST(PrintingAltC, TheQuitPromptComesWhileTheSlowPrinterTakesTheJob) {
  struct Case {
    const char* job;
    std::string keys;  // after the menu's custom-index question
    char answer;
  } cases[] = {
      {"catalogue", "2", 'i'}, {"front labels", "3\r\r", 'i'}, {"case labels", "4\r\r", 'i'},
      {"listing", "1", 'i'},   {"case labels", "4\r\r", 'q'},  {"catalogue", "2", 'a'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.job) + ", answered " + c.answer);
    Scenario s(hundred_tapes());
    testing_dbf::write_file(
        s.dir + "/KESLIST.FRM",
        testing_dbf::read_file(std::string(SPOOL_SOURCE_DIR) + "/data/KESLIST.FRM"));
    // The job's bytes, printed to a file first.
    s.keys(key::enter, "4", "N", c.keys);
    s.run();
    const std::string job = s.file("PRINTER.TXT");
    ASSERT_GT(job.size(), 1000u);

    s.settings["SPOOL_PRINTER"] = stalled_printer(s.dir);
    AltCOncePrinting display(s.dir + "/started");
    display.push_key(key::enter);
    display.push_text("4N" + c.keys);
    display.push_key(key::alt_c);
    bool asked = false;
    size_t printed_when_asked = 0;
    display.at_next_key([&](const Screen& screen) {
      asked = screen.text(0, 60, 14) == "QUIT? (Q/A/I) ";
      printed_when_asked = fs::file_size(s.dir + "/out");
      testing_dbf::write_file(s.dir + "/go", "");
    });
    display.push_key(c.answer);
    s.run(display);
    EXPECT_TRUE(asked);
    EXPECT_LT(printed_when_asked, job.size());  // the printer was still at it
    if (c.answer == 'i') {
      EXPECT_FALSE(s.quitted);
      EXPECT_EQ(s.file("out"), job);
      EXPECT_EQ(display.last_screen().text(2, 26, 29), kMainTitle);
    } else {
      ASSERT_TRUE(s.quitted);
      EXPECT_EQ(s.quit.orderly, c.answer == 'q');
    }
    EXPECT_EQ(s.tapes().size(), 100u);
  }
}

}  // namespace
