// The runtime's glue on the headless display: the failure report and its question, Alt-C
// at loop turns, the counted pause, and RUN "DATE" / RUN "TIME" as a console.
#include "services/runtime/runtime.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Settings = std::map<std::string, std::string>;

// Holds a runtime on a scripted display. By default the clock starts at midnight on 1980-01-01 and
// pauses take no time, so the tests can name exact dates and need not wait.
struct Rig {
  explicit Rig(Settings settings = {{"SPOOL_CLOCK", "1980-01-01 00:00:00"},
                                    {"SPOOL_PAUSE_US", "0"}})
      : rt(display, Dos(settings)) {
    rt.forms.clear();
  }
  // Each item a key code, or text typed a byte at a time.
  void keys(std::initializer_list<std::variant<int, std::string>> items) {
    for (const auto& item : items) {
      // A character such as 'x' converts to the int alternative, so it is pushed as one key code;
      // only string literals are typed out.
      if (std::holds_alternative<int>(item))
        display.push_key(std::get<int>(item));
      else
        display.push_text(std::get<std::string>(item));
    }
  }
  std::string row(int r) const { return trim(rt.screen.row_text(r)); }
  // Only trailing blanks go. Leading ones stay, so a comparison of a row still checks the column
  // its text starts in.
  static std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Must be declared before rt, which is constructed on it and is destroyed first.
  HeadlessDisplay display;
  Runtime rt;
};

// Fills with blanks up to n, so a comparison also proves that nothing is left over behind the
// text. A longer text would be cut to n.
std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

TEST(FailureReport, NamesTheProcedureTheErrorAndTheFileThenGoesOnAfterI) {
  Rig rig;
  rig.rt.screen.say(0, 0, "row zero before");
  rig.rt.screen.say(12, 30, "in the middle");
  const Attr standard = rig.rt.screen.colors().standard;
  {
    // The name holds for this scope: the report opens with SPLUP, and after the closing brace
    // rt.procedure is SC140 again.
    Procedure p(rig.rt, "SPLUP");
    // The check goes with the next key pushed, here the 'x', and runs when the program asks for
    // that key. It must therefore be hung before the keys are pushed.
    rig.display.at_next_key([&](const Screen& s) {
      EXPECT_EQ(s.text(0, 0, 60),
                padded("SPLUP: DOS error 2 (file not found) /data/b/KESTREL.DAT", 60));
      EXPECT_EQ(s.text(0, 60, 20), padded("QUIT? (Q/A/I) ", 20));
      for (int c = 0; c < 80; ++c) EXPECT_EQ(s.cell(0, c).attr, standard) << c;
    });
    rig.keys({'x', key::enter, key::alt_c, 'I'});  // only Q, A and I answer
    rig.rt.report({2, "/data/b/KESTREL.DAT", "file not found"});
    EXPECT_EQ(rig.rt.procedure, "SPLUP");
  }
  EXPECT_EQ(rig.rt.procedure, "SC140");
  EXPECT_EQ(rig.display.keys_left(), 0u);
  EXPECT_EQ(rig.display.beeps(), 3);
  // The report leaves row 0 blank and does not bring back "row zero before", unlike the Alt-C
  // question, which restores the row.
  EXPECT_EQ(rig.rt.screen.row_text(0), std::string(80, ' '));
  EXPECT_EQ(rig.row(12), std::string(30, ' ') + "in the middle");
  EXPECT_EQ(rig.rt.screen.cursor_row(), 12);
  // The cursor is back where the last say left it: column 30 plus the 13 characters of "in the
  // middle".
  EXPECT_EQ(rig.rt.screen.cursor_col(), 43);
}

TEST(FailureReport, NoBeepWhenTheBellIsOff) {
  Rig rig;
  rig.rt.forms.set_bell(false);
  rig.keys({'x', 'i'});
  rig.rt.report({13, "/data/KESTREL.DAT", "invalid data"});
  EXPECT_EQ(rig.display.beeps(), 0);
}

// A name too long to stand beside the procedure and the error by itself is shortened from
// the left at a folder boundary; the cause, which gives way first, is then left out.
TEST(FailureReport, ALongFileNameIsShortenedFromTheLeft) {
  Rig rig;
  const std::string file = "/home/someone/catalogues/cassettes/the-big-shelf/drive-b/KESTREL.DAT";
  rig.display.at_next_key([&](const Screen& s) {
    const std::string line = s.text(0, 0, 60);
    EXPECT_EQ(line, padded("SC140: DOS error 32 .../the-big-shelf/drive-b/KESTREL.DAT", 60));
    EXPECT_EQ(s.text(0, 60, 14), "QUIT? (Q/A/I) ");
  });
  rig.keys({'i'});
  rig.rt.report({32, file, "sharing violation"});

  // A cause too long for the room beside the whole name is cut after a whole word.
  rig.display.at_next_key([&](const Screen& s) {
    EXPECT_EQ(s.text(0, 0, 60),
              padded("SC140: DOS error 13 (record count...) /data/KESTREL.DAT", 60));
  });
  rig.keys({'i'});
  rig.rt.report({13, "/data/KESTREL.DAT", "record count past the end of the file, and more words"});
  rig.display.at_next_key([&](const Screen& s) {
    EXPECT_EQ(s.text(0, 0, 60), padded("SC140: DOS error 5 (access denied) X.DAT", 60));
  });
  rig.keys({'i'});
  rig.rt.report({5, "X.DAT", ""});  // no words given: the code's own
}

// The name stays whole where it fits beside the procedure and the error: the cause gives
// way first, cut after a whole word or left out.
TEST(FailureReport, TheCauseGivesWayBeforeTheName) {
  const struct Case {
    std::string file, cause, line;
  } cases[] = {
      {"/home/someone/catalogue/KESTREL.DAT", "sharing violation",
       "SC140: DOS error 32 /home/someone/catalogue/KESTREL.DAT"},
      {"/srv/tapes-b/KESTREL.DAT", "sharing violation",
       "SC140: DOS error 32 (sharing...) /srv/tapes-b/KESTREL.DAT"},
      {"/srv/KESTREL.DAT", "sharing violation",
       "SC140: DOS error 32 (sharing violation) /srv/KESTREL.DAT"},
      {"/srv/tapes-b/KESTREL.DAT", "unsharable",
       "SC140: DOS error 32 (unsharable) /srv/tapes-b/KESTREL.DAT"},
      {"/srv/tapes-b/KESTREL.DAT", "unsharable-file",
       "SC140: DOS error 32 /srv/tapes-b/KESTREL.DAT"},
  };
  for (const Case& c : cases) {
    Rig rig;
    std::string line;
    rig.display.at_next_key([&](const Screen& s) { line = s.text(0, 0, 60); });
    rig.keys({'i'});
    rig.rt.report({32, c.file, c.cause});
    EXPECT_EQ(line, padded(c.line, 60)) << c.file << " " << c.cause;
  }
}

TEST(FailureReport, QAndAEndTheProgram) {
  struct Case {
    int key;
    bool orderly;
  };
  for (const Case c : {Case{'Q', true}, Case{'q', true}, Case{'A', false}, Case{'a', false}}) {
    Rig rig;
    // The z must be passed over, and the i must stay unread: it would let the report return if Q
    // or A did not end the program at once.
    rig.keys({'z', c.key, 'i'});
    try {
      rig.rt.report({2, "/x/KESTREL.DAT", "file not found"});
      ADD_FAILURE() << "report returned on " << static_cast<char>(c.key);
    } catch (const ProgramQuit& quit) {
      EXPECT_EQ(quit.orderly, c.orderly) << static_cast<char>(c.key);
      EXPECT_EQ(quit.status, 1);
    }
    EXPECT_EQ(rig.display.keys_left(), 1u);
  }
}

TEST(AltC, ALoopTurnAsksTheQuestionAndIgnoreRestoresTheRow) {
  Rig rig;
  // Thirty characters fill columns 50 to 79. The question is 14 wide from column 60, so it covers
  // A to N and leaves the digits and O to T in view.
  rig.rt.screen.say(0, 50, "0123456789ABCDEFGHIJKLMNOPQRST");
  rig.rt.screen.move(5, 5);
  const Screen before = rig.rt.screen;

  rig.keys({'x'});
  rig.rt.loop_turn();  // no Alt-C pending: the key stays for READ
  EXPECT_EQ(rig.display.keys_left(), 1u);
  // Takes the x away, so that the Alt-C pushed next is the first key waiting.
  rig.display.read_key(rig.rt.screen);

  rig.keys({key::alt_c});
  rig.display.at_next_key(
      [&](const Screen& s) { EXPECT_EQ(s.text(0, 50, 30), "0123456789QUIT? (Q/A/I) OPQRST"); });
  rig.keys({'I', 'x'});
  rig.rt.loop_turn();
  EXPECT_EQ(rig.display.keys_left(), 1u);
  EXPECT_EQ(rig.rt.screen.dump(), before.dump());
  EXPECT_EQ(rig.rt.screen.cursor_row(), 5);
  EXPECT_EQ(rig.rt.screen.cursor_col(), 5);
}

TEST(CountedPause, LooksForAltCAndShowsTheScreen) {
  // Alt-C has to be noticed even when a count lasts no time at all, hence the "0".
  for (const char* pause_us : {"0", "300", "1000"}) {
    Rig rig(Settings{{"SPOOL_PAUSE_US", pause_us}});
    rig.rt.screen.say(7, 51, "    Version  1.40");
    rig.keys({key::alt_c, 'A'});
    EXPECT_THROW(rig.rt.pause(20), ProgramQuit) << pause_us;
    // No key was read between the say and the pause, so the text can be on the last screen shown
    // only if the pause put it there.
    EXPECT_EQ(rig.display.last_screen().text(7, 51, 17), "    Version  1.40");
  }
}

TEST(CountedPause, LastsItsCountsAndTakesAnAltCPressedMidway) {
  Rig rig(Settings{{"SPOOL_PAUSE_US", "1000"}});
  const auto start = std::chrono::steady_clock::now();
  rig.rt.pause(30);
  // 30 counts of 1000 microseconds make 30 ms. Only the lower bound is checked, as a busy machine
  // may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  // An Alt-C that comes after a key READ would take is not looked for.
  rig.keys({'x', key::alt_c});
  rig.rt.pause(3);
  EXPECT_EQ(rig.display.keys_left(), 2u);
}

TEST(Run, DateOnA1980ClockAsksUntilTheAnswerIsValid) {
  Rig rig;
  rig.display.at_next_key([&](const Screen& s) {
    EXPECT_EQ(Rig::trim(s.row_text(0)), "Current date is Tue 01-01-1980");
    EXPECT_EQ(s.row_text(1), padded("Enter new date (mm-dd-yy): ", 80));
    EXPECT_EQ(s.cursor_row(), 1);
    EXPECT_EQ(s.cursor_col(), 27);
  });
  // Month 13 is refused and the question comes again. Backspace then takes back the x, and Esc
  // drops the whole line typed so far, so the second answer is just 5/17/1991.
  rig.keys(
      {"13-01-90", key::enter, "12x", key::backspace, "-25-8", key::esc, "5/17/1991", key::enter});
  rig.rt.run("DATE");
  EXPECT_EQ(rig.row(1), "Enter new date (mm-dd-yy): 13-01-90");
  EXPECT_EQ(rig.row(2), "Invalid date");
  EXPECT_EQ(rig.row(3), "Enter new date (mm-dd-yy): 5/17/1991");
  EXPECT_EQ(rig.row(4), "");
  EXPECT_EQ(rig.rt.dos.date_mmddyy(), "05/17/91");
  EXPECT_EQ(rig.rt.dos.now().hour, 0);  // the time of day stays
  EXPECT_EQ(rig.rt.screen.cursor_row(), 23);
  EXPECT_EQ(rig.rt.screen.cursor_col(), 0);
}

TEST(Run, DateAnswers) {
  struct Case {
    const char* answer;
    const char* date;  // MM/DD/YY afterwards
    bool valid;
  };
  // Years run from 1980 to 2099 and are given with two or four digits; 1979, 2100 and 800 are
  // refused. Dashes and slashes may be mixed, but dots are not taken. February 29 passes for 1996
  // and fails for 97, and a blank answer keeps the date.
  const Case cases[] = {
      {"", "01/01/80", true},           {"   ", "01/01/80", true},
      {"12-31-99", "12/31/99", true},   {"1-2-03", "01/02/03", true},
      {"02/29/1996", "02/29/96", true}, {" 3-4-85 ", "03/04/85", true},
      {"7/4-2079", "07/04/79", true},   {"1-1-2099", "01/01/99", true},
      {"2-29-97", "01/01/80", false},   {"1-1-1979", "01/01/80", false},
      {"1-1-2100", "01/01/80", false},  {"1-1-800", "01/01/80", false},
      {"0-1-80", "01/01/80", false},    {"1-32-80", "01/01/80", false},
      {"1-1", "01/01/80", false},       {"a-b-c", "01/01/80", false},
      {"1--80", "01/01/80", false},     {"1-1-80-1", "01/01/80", false},
      {"001-1-80", "01/01/80", false},  {"1.1.80", "01/01/80", false},
  };
  for (const Case& c : cases) {
    Rig rig;
    // The second Enter is an empty answer that ends the repeated question after an invalid date.
    // After a valid one it is never read, which is why one key is left.
    rig.keys({c.answer, key::enter, key::enter});
    rig.rt.run("date");
    EXPECT_EQ(rig.rt.dos.date_mmddyy(), c.date) << c.answer;
    EXPECT_EQ(rig.row(2) == "Invalid date", !c.valid) << c.answer;
    EXPECT_EQ(rig.display.keys_left(), c.valid ? 1u : 0u) << c.answer;
  }
}

TEST(Run, TimeShowsTheClockAndSetsIt) {
  Rig rig;
  rig.display.at_next_key([&](const Screen& s) {
    const std::string first = Rig::trim(s.row_text(0));
    // The clock runs on while the test does, so the last digit of the seconds and the hundredths
    // are left open; the length and the place of the point are checked instead.
    EXPECT_EQ(first.substr(0, 22), "Current time is 0:00:0") << first;
    EXPECT_EQ(first.size(), 26u) << first;
    EXPECT_EQ(first[23], '.') << first;
    EXPECT_EQ(s.row_text(1), padded("Enter new time: ", 80));
  });
  rig.keys({"25:00", key::enter, "13:45:07.5", key::enter});
  rig.rt.run(" TIME ");
  EXPECT_EQ(rig.row(2), "Invalid time");
  const Clock c = rig.rt.dos.now();
  EXPECT_EQ(c.hour * 10000 + c.minute * 100 + c.second, 134507);
  // One hundredth less than the .5 that was typed is still accepted, and the clock may have moved
  // on since.
  EXPECT_GE(c.hundredths, 49);
  EXPECT_EQ(rig.rt.dos.date_mmddyy(), "01/01/80");  // the date stays
}

TEST(Run, TimeAnswers) {
  struct Case {
    const char* answer;
    int hhmmss;  // afterwards; -1 for invalid
  };
  // Hours and minutes are both required, seconds are optional. A fraction needs seconds before it
  // and has one or two digits, so 12:30.5, 12:30:00. and 12:30:00.123 are all refused.
  const Case cases[] = {
      {"13:45", 134500}, {"1:02:03", 10203},   {"23:59:59.99", 235959}, {"0:0", 0},
      {"24:00", -1},     {"12:60", -1},        {"12:30:60", -1},        {"12", -1},
      {"12:30.5", -1},   {"12:30:00.123", -1}, {"1:2:3:4", -1},         {"x", -1},
      {"123:00", -1},    {"12:30:00.", -1},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.keys({c.answer, key::enter, key::enter});
    rig.rt.run("TIME");
    const Clock now = rig.rt.dos.now();
    if (c.hhmmss >= 0) {
      EXPECT_EQ(now.hour * 10000 + now.minute * 100 + now.second, c.hhmmss) << c.answer;
    } else {
      // After a refused answer the clock is still running from midnight, so the seconds are not
      // compared.
      EXPECT_EQ(now.hour * 100 + now.minute, 0) << c.answer;
      EXPECT_EQ(rig.row(2), "Invalid time") << c.answer;
    }
  }
}

TEST(Run, TheConsoleScrollsAboveRow24) {
  Rig rig;
  rig.rt.screen.say(0, 0, "first row");
  rig.rt.screen.say(1, 0, "second row");
  rig.rt.screen.say(24, 0, "row 24 stays");
  rig.rt.screen.move(23, 0);
  rig.keys({"1-2-88", key::enter});
  rig.rt.run("DATE");
  EXPECT_EQ(rig.row(0), "");  // "first row" scrolled off, then "second row"
  // The console starts on row 23, so the line end after the current date and the one after the
  // answer each scroll rows 0 to 23 up by one. The first line therefore ends on row 21 and the
  // question on row 22.
  EXPECT_EQ(rig.row(21), "Current date is Tue 01-01-1980");
  EXPECT_EQ(rig.row(22), "Enter new date (mm-dd-yy): 1-2-88");
  EXPECT_EQ(rig.row(23), "");
  EXPECT_EQ(rig.row(24), "row 24 stays");

  // An unknown command prints one line, so there is one more scroll: the date question moves from
  // row 22 to 21.
  rig.rt.run("CHKDSK");
  EXPECT_EQ(rig.row(22), "Bad command or file name");
  EXPECT_EQ(rig.row(21), "Enter new date (mm-dd-yy): 1-2-88");
  EXPECT_EQ(rig.rt.screen.cursor_row(), 23);
  EXPECT_EQ(rig.rt.screen.cursor_col(), 0);
}

TEST(Run, AltCWhileTheDateIsAskedFor) {
  Rig rig;
  rig.keys({"1-", key::alt_c});
  // Belongs to the i pushed below, so it runs once "1-" has been typed and Alt-C has put the
  // question over row 0.
  rig.display.at_next_key([&](const Screen& s) {
    EXPECT_EQ(s.text(0, 60, 14), "QUIT? (Q/A/I) ");
    EXPECT_EQ(s.text(1, 27, 2), "1-");
  });
  rig.keys({'i', "2-84", key::enter});
  rig.rt.run("DATE");
  EXPECT_EQ(rig.row(0), "Current date is Tue 01-01-1980");
  // The "1-" typed before the interruption was kept and joined by "2-84", giving 1-2-84.
  EXPECT_EQ(rig.rt.dos.date_mmddyy(), "01/02/84");
}

}  // namespace
