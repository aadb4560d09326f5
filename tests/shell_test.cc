// Start-up, the main menu and the exit, on the headless display.
#include <gtest/gtest.h>

#include <cstring>

#include "scenario.h"

namespace {

TEST(StartUp, AnyYearButEightyGoesStraightToTheDrivePrompt) {
  Scenario s;
  // With no keys queued the run stops at the first wait, so the screen left behind is the first
  // prompt.
  s.run();
  EXPECT_EQ(s.screen().text(11, 25, 20), "Disk Drive For Data?");
  EXPECT_EQ(s.screen().text(13, 34, 1), "C");
  EXPECT_EQ(s.screen().cell(13, 34).attr, (Attr{0, 7, false}));  // black on white, as at start
  EXPECT_EQ(s.screen().text(10, 75, 1), "\xBB");                 // the inner box reaches 75
}

TEST(StartUp, A1980ClockRunsDateAndTimeUntilTheYearChanges) {
  Scenario s;
  s.settings["SPOOL_CLOCK"] = "1980-01-01 00:00:05";
  std::vector<std::string> seen;
  auto note = [&](const Screen& sc) { seen.push_back(sc.dump()); };
  // A note is queued before the key it belongs to, so it sees the screen that was waiting for that
  // key. The four notes thus catch date, time, date, time.
  s.display.at_next_key(note);
  s.keys(key::enter);  // DATE: keep 1980
  s.display.at_next_key(note);
  s.keys(key::enter);  // TIME
  s.display.at_next_key(note);
  // Moves the year from 80 to 26, so after the time prompt that follows the loop ends and the
  // drive prompt comes up.
  s.keys("12-20-26", key::enter);  // DATE again, since the year stayed 80
  s.display.at_next_key(note);
  s.keys(key::enter);  // TIME
  s.run();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_NE(seen[0].find("Enter new date"), std::string::npos) << seen[0];
  EXPECT_NE(seen[1].find("Enter new time"), std::string::npos) << seen[1];
  EXPECT_NE(seen[2].find("Enter new date"), std::string::npos) << seen[2];
  EXPECT_EQ(s.screen().text(11, 25, 20), "Disk Drive For Data?");
}

TEST(StartUp, DrivePromptKeepsTheStoredLetterOrTakesOneTyped) {
  // Return and Esc both leave the letter as it stands, and the index is then built in the
  // scenario's own folder.
  for (int k : {key::enter, key::esc}) {
    Scenario s;
    s.keys(k);
    s.run();
    EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle) << k;
    EXPECT_TRUE(s.exists("KESTREL.NTX"));
  }
  Scenario s;
  std::filesystem::create_directory(s.dir + "/tapes");
  // The folder behind drive B needs its own tape table, because the index is built from the table
  // on the chosen drive.
  s.write_tapes({tape(1, "On B")}, s.dir + "/tapes");
  s.settings["SPOOL_DRIVE_B"] = s.dir + "/tapes";
  std::string settings_before = s.file("COLOUR.SET");
  s.keys("b");  // one character fills the field and ends the prompt
  s.run();
  EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);
  EXPECT_TRUE(std::filesystem::exists(s.dir + "/tapes/KESTREL.NTX"));
  EXPECT_FALSE(s.exists("KESTREL.NTX"));
  // The file is the same byte for byte, so a letter typed here is not stored.
  EXPECT_EQ(s.file("COLOUR.SET"), settings_before);
}

TEST(MainMenu, IsPaintedInTheStoredColours) {
  Scenario s;
  s.keys(key::enter);
  s.run();
  const Screen& sc = s.screen();
  EXPECT_EQ(sc.text(1, 0, 80), "\xC9" + std::string(78, '\xCD') + "\xBB");
  EXPECT_EQ(sc.text(3, 1, 78), std::string(78, '\xCD'));
  EXPECT_EQ(sc.text(20, 1, 78), std::string(78, '\xCD'));
  EXPECT_EQ(sc.text(2, 6, 8), "12/20/26");
  const char* choices[] = {" 0. Exit",           " 1. Add Tape   ",       " 2. Update Tape   ",
                           " 3. Delete Tape   ", " 4. Labels & Listings", " 5. Utilities"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sc.text(6 + i, 29, int(strlen(choices[i]))), choices[i]);
  EXPECT_EQ(sc.text(21, 31, 14), "Selection : : ");
  EXPECT_EQ(sc.cell(6, 29).attr, (Attr{15, 1, false}));  // W+/B
  EXPECT_EQ(sc.cell(21, 42).attr, (Attr{0, 3, false}));  // N/BG
  EXPECT_EQ(sc.colors().border, 1);                      // B
}

TEST(MainMenu, SelectionPrompt) {
  // A blank, a sign or a point has the numeric value 0 and so counts as choice 0, the exit. The
  // digits 6 to 9 name no choice, and the menu stays with an empty field.
  struct Case {
    std::string typed;
    bool ends;  // the exit sequence ran
  } cases[] = {{"0", true},  {" ", true},  {"+", true},  {"-", true}, {".", true},
               {"7", false}, {"8", false}, {"9", false}, {"6", false}};
  for (const Case& c : cases) {
    Scenario s;
    s.keys(key::enter, c.typed);
    s.run();
    EXPECT_EQ(s.ended, c.ends) << "typed '" << c.typed << "'";
    if (!c.ends) {
      EXPECT_EQ(s.screen().text(21, 31, 14), "Selection : : ") << c.typed;
    }
  }
  Scenario s;
  s.keys(key::enter, key::enter);  // Return alone: a blank, VAL 0
  s.run();
  EXPECT_TRUE(s.ended);
}

TEST(Exit, ShowsTheTitleScreenThenEndsWithTheScreenBlack) {
  Scenario s;
  s.keys(key::enter, "0");
  s.run();
  ASSERT_TRUE(s.ended);
  EXPECT_EQ(s.screen().text(0, 0, 80), std::string(80, ' '));
  EXPECT_EQ(s.screen().cell(10, 10).attr, (Attr{7, 0, false}));
  EXPECT_EQ(s.screen().colors().border, 0);
  EXPECT_TRUE(s.exists("KESTREL.NTX"));
}

TEST(TitleScreen, LargeLetteringStaysInItsAreasAndUsesOnlyTheSixCharacters) {
  Scenario s;
  s.keys(key::enter, "0");
  s.run();
  // Paint it alone on a fresh runtime to inspect it.
  HeadlessDisplay d;
  Runtime rt(d, Dos(s.settings));
  Program p(rt);
  // The title screen is called directly here, without start-up or menu, so every character found
  // below was drawn by it.
  rt.forms.clear();
  p.title_screen();
  const Screen& sc = rt.screen;
  EXPECT_EQ(sc.text(7, 51, 17), "    Version  1.40");
  const std::string allowed = "\xBA\xBB\xBC\xC8\xC9\xCD ";
  int drawn = 0;
  // Covers the inside of the inner frame, whose lines stand in rows 3 and 18 and columns 3 and 75.
  for (int r = 4; r <= 17; ++r)
    for (int c = 4; c <= 74; ++c) {
      // The version text takes the 17 columns 51 to 67 of row 7 and holds letters and digits that
      // are not among the allowed characters.
      bool in_version = r == 7 && c >= 51 && c < 68;
      if (in_version) continue;
      unsigned char ch = sc.cell(r, c).ch;
      if (ch == ' ') continue;
      ++drawn;
      EXPECT_NE(allowed.find(static_cast<char>(ch)), std::string::npos) << r << "," << c;
      bool first = r >= 5 && r <= 9 && c >= 5 && c <= 46;
      bool second = r >= 11 && r <= 15 && c >= 38 && c <= 73;
      EXPECT_TRUE(first || second) << "letter outside its area at " << r << "," << c;
    }
  // Blanks are skipped above, so without this count an empty screen would pass.
  EXPECT_GT(drawn, 100);
}

TEST(Failures, MissingSettingsTableIsReportedAndQEnds) {
  Scenario s;
  std::filesystem::remove(s.dir + "/COLOUR.SET");
  Screen seen;
  // Copies the screen while the question is waiting, since the run goes on after the answer.
  s.display.at_next_key([&](const Screen& sc) { seen = sc; });
  s.keys("q");
  s.run();
  EXPECT_TRUE(s.quitted);
  EXPECT_TRUE(s.quit.orderly);
  EXPECT_EQ(seen.text(0, 60, 14), "QUIT? (Q/A/I) ");
  EXPECT_NE(seen.text(0, 0, 60).find("DOS error 2"), std::string::npos) << seen.text(0, 0, 60);
  EXPECT_NE(seen.text(0, 0, 60).find("SC140"), std::string::npos);
}

TEST(Failures, DataDriveWithoutTheTapeTableIsReportedAndIGoesOn) {
  Scenario s;
  std::filesystem::remove(s.dir + "/KESTREL.DAT");
  Screen seen;
  s.keys(key::enter);
  // Queued after Return, so it sees the wait that follows the drive prompt, which is the error
  // question.
  s.display.at_next_key([&](const Screen& sc) { seen = sc; });
  s.keys("i");
  s.run();
  EXPECT_NE(seen.text(0, 0, 60).find("DOS error 2"), std::string::npos) << seen.dump();
  EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);  // the menu, no table
  EXPECT_FALSE(s.exists("KESTREL.DAT"));
}

TEST(Failures, ADriveLetterThatNamesNoFolderIsAnInvalidDrive) {
  Scenario s;
  Screen seen;
  // No setting gives drive X a folder, which brings up error 15. The answer a then quits with
  // orderly false, where q in the settings test gives true.
  s.keys("x");
  s.display.at_next_key([&](const Screen& sc) { seen = sc; });
  s.keys("a");
  s.run();
  EXPECT_NE(seen.text(0, 0, 60).find("DOS error 15"), std::string::npos) << seen.dump();
  EXPECT_TRUE(s.quitted);
  EXPECT_FALSE(s.quit.orderly);
}

}  // namespace
