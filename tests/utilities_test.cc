// The Utilities menu, the custom index, Find Tape, Find Tune and the colour set-up.
#include <gtest/gtest.h>

#include "scenario.h"

namespace {

// The tape numbers of the catalogue entries printed, in their order.
std::vector<int> catalogue_order(const std::string& printout) {
  std::vector<int> numbers;
  for (size_t at = printout.find("Tape Number:"); at != std::string::npos;
       at = printout.find("Tape Number:", at + 1))
    numbers.push_back(std::atoi(printout.substr(at + 12, 4).c_str()));
  return numbers;
}

TEST(Utilities, MenuAndPrompt) {
  Scenario s;
  s.keys(key::enter, "5", "7");
  s.run();
  const Screen& sc = s.screen();
  EXPECT_EQ(sc.text(2, 32, 17), "U T I L I T I E S");
  const char* choices[] = {" 0. Exit To Main Menu", " 1. Index On Tape Number",
                           " 2. Index On Artist",   " 3. Find Tape!",
                           " 4. Find Tune!",        " 5. Set Defaults"};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(sc.text(6 + i, 27, static_cast<int>(std::string(choices[i]).size())), choices[i]);
  EXPECT_EQ(sc.text(21, 31, 14), "Selection : : ");  // "7" is asked again

  for (std::string answer : {" ", "0", "+", "."}) {
    Scenario back;
    back.keys(key::enter, "5", answer);
    back.run();
    EXPECT_EQ(back.screen().text(2, 26, 29), kMainTitle) << answer;
  }
}

TEST(Utilities, CustomIndexOrdersByNumberWithEqualKeysInRecordOrderAndLeavesTitleOrder) {
  Scenario s(
      {tape(5, "Cee", "Zoe"), tape(2, "Bee", "Amy"), tape(5, "Aye", "Max"), tape(1, "Dee", "Amy")});
  s.keys(key::enter, "5", "1");           // index on tape number: back at the main menu
  s.keys("2", "Aye", key::enter);         // a title lookup works straight after
  s.keys(key::page_down, "4", "Y", "2");  // the catalogue in custom order
  s.run();
  EXPECT_EQ(catalogue_order(s.file("PRINTER.TXT")), (std::vector<int>{1, 2, 5, 5}));
  std::string p = s.file("PRINTER.TXT");
  EXPECT_LT(p.find("Title:Cee"), p.find("Title:Aye"));  // equal numbers in record order
  EXPECT_TRUE(s.exists("CUSTOM.NTX"));
}

TEST(Utilities, ACustomIndexOnArtistIsOpenedByNameAloneInALaterRun) {
  Scenario s({tape(1, "One", "Mid"), tape(2, "Two", "Alpha"), tape(3, "Three", "Zulu"),
              tape(4, "Four", "Alpha")});
  s.keys(key::enter, "5", "1", "5", "2", "0");  // number, then artist: the last build counts
  s.run();
  ASSERT_TRUE(s.ended);
  s.keys(key::enter, "4", "Y", "2");
  s.run();
  EXPECT_EQ(catalogue_order(s.file("PRINTER.TXT")), (std::vector<int>{2, 4, 1, 3}));
}

TEST(FindTape, ShowsTheTapeWithItsMarkerAndMissesSayTheirOwnText) {
  Scenario s({tape(3, "Summer Hits", "Band"), tape(5, "Summer Hits")});
  Screen prompt, shown;
  s.keys(key::enter, "5", "3");
  s.display.at_next_key([&](const Screen& sc) { prompt = sc; });
  s.keys("Summer Hits", key::enter);
  s.display.at_next_key([&](const Screen& sc) { shown = sc; });
  s.keys(key::page_down, "5", "3", "Nothing", key::enter);
  Screen miss;
  s.during_pause([&](const Screen& sc) { miss = sc; });
  s.run();
  EXPECT_EQ(shown.text(1, 70, 8), " Found! ");
  EXPECT_EQ(shown.text(2, 45, 4), "   3");
  EXPECT_EQ(prompt.text(11, 20, 14), "     Title   ?");
  EXPECT_EQ(prompt.text(13, 20, 17), " (Return To Exit)");
  EXPECT_EQ(miss.text(11, 20, 17), " Title not found ");
  EXPECT_EQ(miss.text(13, 20, 17), " (Check Spelling)");
  EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);  // the main menu, not Utilities
}

// Find Tune: the tape numbers shown, in the order shown, for a song; each form left with
// Page Down.
struct TuneRun {
  std::vector<int> shown;
  std::vector<std::string> closing;  // row 11 of the box on the screen when forms were left
};

TuneRun find_tune(Scenario& s, const std::string& song, int forms_expected) {
  TuneRun run;
  s.keys(key::enter, "5", "4", song, key::enter);
  for (int i = 0; i < forms_expected; ++i) {
    s.display.at_next_key([&run](const Screen& sc) {
      EXPECT_EQ(sc.text(1, 70, 8), " Found! ");
      run.shown.push_back(std::atoi(sc.text(2, 45, 4).c_str()));
    });
    s.keys(key::page_down);
  }
  return run;
}

TEST(FindTune, ShowsTheFirstTapeInTitleOrderForEachPositionInPositionOrder) {
  Scenario s({
      tape(1, "Zeta", "", {{"SS13", "Blue Song"}, {"SS27", "Blue Song"}}),  // two positions
      tape(2, "Beta", "", {{"SS13", "Blue Song"}}),                         // same position, first
      tape(3, "Alpha", "", {{"SS21", "Blue Song"}}),
      tape(4, "Gamma", "", {{"SS15", "blue song"}, {"SS16", "Blue"}}),  // case and prefix miss
      tape(0, "Aaa", "", {{"SS19", "Blue Song"}}),                      // number 0 hides ...
      tape(5, "Bbb", "", {{"SS19", "Blue Song"}}),                      // ... this one
  });
  TuneRun run = find_tune(s, "Blue Song", 3);
  Screen closing;
  s.during_pause([&](const Screen& sc) { closing = sc; });
  s.run();
  EXPECT_EQ(run.shown, (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(closing.text(11, 20, 16), " Search Complete");
  EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);
}

TEST(FindTune, TheHangOnBoxesAndAFinalHitAtSideTwoSongTen) {
  Scenario s({tape(7, "Only", "", {{"SS210", "Last One"}})});
  Screen before, after;
  s.keys(key::enter, "5", "4", "Last One", key::enter);
  s.display.at_next_key([&](const Screen& sc) { before = sc; });
  s.keys(key::page_down);
  s.run();
  // No " Search Complete", and no pause: the " Looking For More ... " box stays through
  // the rebuild, then the main menu.
  EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);
  EXPECT_EQ(before.text(19, 45, 30), pad("Last One"));
  EXPECT_EQ(s.frames_reading(11, 20, " Search Complete"), 0);
  EXPECT_TRUE(s.pauses().empty());
  auto after_form = s.film_from(13, 20, " Looking For More ... ");
  ASSERT_EQ(after_form.size(), 2u);
  EXPECT_EQ(after_form[0].kind, Frame::Kind::shown);
  EXPECT_EQ(after_form[1].screen.text(2, 26, 29), kMainTitle);

  // Nothing found: the first box stays until " Search Complete" replaces it.
  Scenario nothing({tape(7, "Only")});
  nothing.keys(key::enter, "5", "4", "Absent", key::enter);
  nothing.run();
  auto from = nothing.film_from(13, 20, " This May Take Awhile.");
  ASSERT_GE(from.size(), 2u);
  EXPECT_EQ(from[0].screen.text(11, 20, 20), "       Hang On      ");
  EXPECT_EQ(from[1].kind, Frame::Kind::pause);
  EXPECT_EQ(from[1].counts, 1000);
  EXPECT_EQ(from[1].screen.text(11, 20, 16), " Search Complete");

  // The tape shown for side two song 10 numbered 0 in its form: " Search Complete" after all.
  Scenario zeroed({tape(7, "Only", "", {{"SS210", "Last One"}})});
  zeroed.keys(key::enter, "5", "4", "Last One", key::enter, "0", key::page_down);
  zeroed.run();
  EXPECT_EQ(zeroed.tapes()[0].number("TNUM"), 0);
  EXPECT_EQ(zeroed.pauses(), (std::vector<long>{1000}));
  EXPECT_EQ(zeroed.frames_reading(11, 20, " Search Complete"), 1);
}

TEST(FindTune, AChangeInAShownFormIsSeenByLaterPasses) {
  Scenario s({tape(1, "First", "", {{"SS11", "Moving"}}), tape(2, "Second", "")});
  std::vector<int> shown;
  s.keys(key::enter, "5", "4", "Moving", key::enter);
  s.display.at_next_key(
      [&](const Screen& sc) { shown.push_back(std::atoi(sc.text(2, 45, 4).c_str())); });
  // In the first form: down to side two song 1 and type the song there too.
  s.keys(key::enter, key::enter, key::enter);
  for (int i = 0; i < 10; ++i) s.keys(key::down);
  s.keys("Moving", key::page_down);
  s.display.at_next_key(
      [&](const Screen& sc) { shown.push_back(std::atoi(sc.text(2, 45, 4).c_str())); });
  s.keys(key::page_down);
  s.run();
  EXPECT_EQ(shown, (std::vector<int>{1, 1}));
  EXPECT_EQ(s.tapes()[0].text("SS21"), "Moving");
}

TEST(FindTune, ABlankAnswerEndsAtOnce) {
  Scenario s({tape(1, "First", "", {{"SS11", "Song"}})});
  s.keys(key::enter, "5", "4", key::enter);
  s.run();
  EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);
}

TEST(Colour, PageUpAppliesAndStoresThenPageDownLeaves) {
  Scenario s;
  Screen tested;
  s.keys(key::enter, "5", "5", "W/R", key::del, key::page_up);
  s.display.at_next_key([&](const Screen& sc) { tested = sc; });
  s.keys(key::page_down);
  s.run();
  EXPECT_EQ(tested.text(2, 32, 13), "Colour Set Up");
  EXPECT_EQ(tested.text(21, 18, 33), "     Page Up=Test   Page Down=End");
  EXPECT_EQ(tested.cell(2, 32).attr, (Attr{7, 4, false}));  // white on red at once
  EXPECT_EQ(tested.text(7, 35, 4), "W/R ");
  EXPECT_EQ(s.screen().text(2, 32, 17), "U T I L I T I E S");
  EXPECT_EQ(s.screen().cell(2, 32).attr, (Attr{7, 4, false}));
  auto settings = read_table(s.dir + "/COLOUR.SET");
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0].text("SYA"), "W/R");
}

TEST(Colour, EscRestoresOnlyTheFieldUnderTheCursor) {
  Scenario s;
  s.keys(key::enter, "5", "5", "GR", key::enter, "X", key::esc);
  s.run();
  auto settings = read_table(s.dir + "/COLOUR.SET");
  EXPECT_EQ(settings[0].text("SYA"), "GR/B");  // overwritten in place: "GR" over "W+"
  EXPECT_EQ(settings[0].text("ENH"), "N");
  EXPECT_EQ(s.screen().cell(2, 32).attr, (Attr{6, 1, false}));
}

TEST(Colour, ChangingTheDataDriveReopensTheTapeTableThere) {
  Scenario s({tape(1, "On C")});
  std::filesystem::create_directory(s.dir + "/b");
  s.write_tapes({tape(2, "On B")}, s.dir + "/b");
  s.settings["SPOOL_DRIVE_B"] = s.dir + "/b";
  // Set Defaults: down to "Data Drive:", type B (fills the field), on through Test? to the end.
  s.keys(key::enter, "5", "5", key::down, key::down, key::down, key::down, "B", key::enter);
  s.keys("3", "On B", key::enter);  // Find Tape on drive B
  s.run();
  EXPECT_EQ(s.screen().text(1, 70, 8), " Found! ");
  EXPECT_EQ(s.screen().text(2, 45, 4), "   2");
  EXPECT_TRUE(std::filesystem::exists(s.dir + "/b/KESTREL.NTX"));
  EXPECT_EQ(read_table(s.dir + "/COLOUR.SET")[0].text("DAT"), "B");
}

}  // namespace
