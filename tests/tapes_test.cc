// Add, Update and Delete on the headless display, each checked in the table afterwards.
#include <gtest/gtest.h>

#include <filesystem>

#include "scenario.h"

namespace {

// Keys that fill the number, title and artist of the form shown, then leave it.
void fill(Scenario& s, const std::string& tnum, const std::string& title, const std::string& star) {
  s.keys(tnum, key::enter, title, key::enter, star, key::page_down);
}

TEST(Add, TwoTapesThenNo) {
  Scenario s;
  Screen form;
  s.keys(key::enter, "1");
  s.display.at_next_key([&](const Screen& sc) { form = sc; });
  fill(s, "12", "Night Drive", "The Lamps");
  s.keys(key::enter);  // "Another ?" keeps its Y
  fill(s, "7", "Early Light", "Mara Vell");
  s.keys("N");
  s.run();
  EXPECT_EQ(form.text(1, 70, 5), " Add ");
  EXPECT_EQ(form.text(2, 32, 12), "Tape Number:");
  EXPECT_EQ(form.text(2, 45, 4), "   0");
  EXPECT_EQ(form.text(5, 21, 6), "Title:");
  EXPECT_EQ(form.text(7, 21, 7), "Artist:");
  EXPECT_EQ(form.text(9, 16, 8), "Side One");
  EXPECT_EQ(form.text(9, 56, 8), "Side Two");
  EXPECT_EQ(form.text(20, 1, 78), std::string(78, '\xCD'));
  auto t = s.tapes();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].number("TNUM"), 12);
  EXPECT_EQ(t[0].raw.at("TITLE"), pad("Night Drive"));
  EXPECT_EQ(t[0].text("STAR"), "The Lamps");
  EXPECT_EQ(t[1].number("TNUM"), 7);
  EXPECT_EQ(t[1].text("TITLE"), "Early Light");
  EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);
}

TEST(Add, OnlyACapitalYOrTheYLeftStandingAddsAnother) {
  struct Case {
    Scenario::Key answer;
    size_t records;
  } cases[] = {{key::enter, 2},       {std::string("Y"), 2}, {key::esc, 2},
               {key::page_up, 2},     {key::page_down, 2},   {std::string("N"), 1},
               {std::string("y"), 1}, {std::string(" "), 1}, {std::string("x"), 1}};
  for (const Case& c : cases) {
    Scenario s;
    s.keys(key::enter, "1");
    fill(s, "1", "First", "");
    s.keys({c.answer});
    s.keys(key::page_down, "N");  // a second form, if it came, left at once
    s.run();
    EXPECT_EQ(s.tapes().size(), c.records) << "answer index " << (&c - cases);
  }
}

TEST(Add, LeavingTheFormAtOnceKeepsABlankRecordNumberedZero) {
  Scenario s({tape(4, "Alpha")});
  s.keys(key::enter, "1", key::page_down, "N");
  s.run();
  auto t = s.tapes();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].raw.at("TNUM"), "    ");  // blank, which reads as 0
  EXPECT_EQ(t[1].raw.at("TITLE"), pad(""));
}

TEST(Add, EscKeepsTheFieldsAlreadyLeft) {
  Scenario s;
  s.keys(key::enter, "1", "5", key::enter, "Half Typed", key::esc, "N");
  s.run();
  auto t = s.tapes();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].number("TNUM"), 5);
  EXPECT_EQ(t[0].text("TITLE"), "");
}

TEST(Add, NewTapesAreFoundByUpdateAtOnce) {
  Scenario s;
  s.keys(key::enter, "1");
  fill(s, "9", "Fresh", "");
  s.keys("N", "2", "Fresh", key::enter);
  s.run();
  EXPECT_EQ(s.screen().text(1, 70, 8), " Update ");
  EXPECT_EQ(s.screen().text(2, 45, 4), "   9");
}

TEST(Update, ShowsTheFirstOfTwoTapesWithOneTitle) {
  Scenario s({tape(3, "Summer Hits"), tape(5, "Summer Hits"), tape(1, "Another")});
  s.keys(key::enter, "2", "Summer Hits", key::enter);
  s.run();
  EXPECT_EQ(s.screen().text(1, 70, 8), " Update ");
  EXPECT_EQ(s.screen().text(2, 45, 4), "   3");
  EXPECT_EQ(s.screen().text(5, 28, 30), pad("Summer Hits"));
  EXPECT_EQ(s.screen().text(20, 1, 78), std::string(78, ' '));  // no rule at row 20
}

TEST(Update, MissesShowTheirTextForThePause) {
  struct Case {
    std::vector<Tape> tapes;
    std::string typed;
  } cases[] = {
      {{tape(3, "Summer Hits")}, "summer hits"},                          // other capitals
      {{tape(3, "Summer Hits")}, "Summer"},                               // first words only
      {{tape(0, "Summer Hits"), tape(5, "Summer Hits")}, "Summer Hits"},  // TNUM 0 hides
      {{}, "Anything"},                                                   // empty table
  };
  for (const Case& c : cases) {
    Scenario s(c.tapes);
    Screen seen;
    s.keys(key::enter, "2", c.typed, key::enter);
    s.during_pause([&](const Screen& sc) { seen = sc; });
    s.run();
    EXPECT_EQ(seen.text(11, 20, 18), " Title  not found ") << c.typed;
    EXPECT_EQ(seen.text(13, 20, 17), " (Check Spelling)") << c.typed;
    EXPECT_EQ(seen.text(11, 43, 30), pad(c.typed));
    EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle) << c.typed;
  }
}

TEST(Update, NoAnswerReturnsAtOnce) {
  for (Scenario::Key k : {Scenario::Key(key::enter), Scenario::Key(key::esc)}) {
    Scenario s({tape(3, "Summer Hits")});
    s.keys(key::enter, "2");
    s.keys({k});
    s.run();
    EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);
  }
}

TEST(Update, AChangedTitleIsFoundOnlyUnderItsNewName) {
  Scenario s({tape(3, "Old Name"), tape(4, "Zed")});
  s.keys(key::enter, "2", "Old Name", key::enter, key::enter, "New Name", key::page_down);
  s.keys("2", "Old Name", key::enter);
  Screen miss;
  s.during_pause([&](const Screen& sc) { miss = sc; });
  s.keys("2", "New Name", key::enter);
  s.run();
  EXPECT_EQ(miss.text(11, 20, 18), " Title  not found ");
  EXPECT_EQ(s.screen().text(2, 45, 4), "   3");
  EXPECT_EQ(s.tapes()[0].text("TITLE"), "New Name");
}

TEST(Update, EscKeepsFieldsLeftAndAThirtyCharacterTitleIsFound) {
  const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";  // 30 characters, no blank
  Scenario s({tape(3, full, "Who")});
  // The 30th character fills the field and ends the prompt.
  s.keys(key::enter, "2", full, "42", key::enter, key::enter, "Changed", key::esc);
  s.run();
  auto t = s.tapes();
  EXPECT_EQ(t[0].number("TNUM"), 42);
  EXPECT_EQ(t[0].text("STAR"), "Who");
}

TEST(Delete, RemovesEveryTapeOfTheTitleAndPacks) {
  Scenario s({tape(3, "Summer Hits"), tape(1, "Keep Me"), tape(5, "Summer Hits"),
              tape(6, "Summer Hits Two")});
  Screen question;
  s.keys(key::enter, "3", "Summer Hits", key::enter, key::page_down);
  s.display.at_next_key([&](const Screen& sc) { question = sc; });
  s.keys(key::enter);
  s.run();
  EXPECT_EQ(question.text(21, 32, 14), "Are you sure Y");
  EXPECT_EQ(question.text(20, 1, 78), std::string(78, '\xCD'));
  EXPECT_EQ(question.text(1, 70, 8), std::string(8, '\xCD'));  // no marker
  auto t = s.tapes();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].text("TITLE"), "Keep Me");
  EXPECT_EQ(t[1].text("TITLE"), "Summer Hits Two");
  EXPECT_FALSE(t[0].deleted || t[1].deleted);
  EXPECT_EQ(s.file("KESTREL.DAT").size(), 32u + 32u * 23u + 1u + 2u * 665u + 1u);
}

// The table as it stood is kept in BACKUP on the data drive before the pack, and nothing
// is ever marked in the table itself; with SPOOL_BACKUPS 0 no backup is made.
TEST(Delete, KeepsTheTableAsItStoodInBackupUnlessNoneAreKept) {
  for (const char* keep : {"10", "0"}) {
    Scenario s({tape(3, "Summer Hits"), tape(1, "Keep Me")});
    s.settings["SPOOL_BACKUPS"] = keep;
    const std::string before = s.file("KESTREL.DAT");
    s.keys(key::enter, "3", "Summer Hits", key::enter, key::page_down, "Y");
    s.run();
    ASSERT_EQ(s.tapes().size(), 1u) << keep;
    EXPECT_EQ(s.exists("BACKUP"), std::string(keep) != "0") << keep;
    if (std::string(keep) == "0") continue;
    // The clock started at 10:00:00 and runs on: the second is not known exactly.
    std::vector<std::string> backups;
    for (const auto& e : std::filesystem::directory_iterator(s.dir + "/BACKUP"))
      backups.push_back(e.path().filename().string());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].rfind("KESTREL-20261220-1000", 0), 0u) << backups[0];
    EXPECT_EQ(s.file("BACKUP/" + backups[0]), before);
  }
}

TEST(Delete, TheAnswerDecides) {
  struct Case {
    Scenario::Key answer;
    bool deletes;
  } cases[] = {{std::string("Y"), true},
               {key::enter, true},
               {key::esc, true},
               {std::string("y"), false},
               {std::string("N"), false}};
  for (const Case& c : cases) {
    Scenario s({tape(3, "Gone"), tape(4, "Stay")});
    // The number is changed in the form; a refused deletion keeps the change.
    s.keys(key::enter, "3", "Gone", key::enter, "8", key::page_down);
    s.keys({c.answer});
    s.run();
    auto t = s.tapes();
    if (c.deletes) {
      ASSERT_EQ(t.size(), 1u);
      EXPECT_EQ(t[0].text("TITLE"), "Stay");
    } else {
      ASSERT_EQ(t.size(), 2u);
      EXPECT_EQ(t[0].number("TNUM"), 8);
    }
  }
}

TEST(Delete, AShownTapeRenamedInTheFormStays) {
  Scenario s({tape(1, "Twin"), tape(2, "Twin"), tape(3, "Other")});
  s.keys(key::enter, "3", "Twin", key::enter, key::enter, "Solo", key::page_down, key::enter);
  s.keys("2", "Solo", key::enter);
  s.run();
  auto t = s.tapes();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].text("TITLE"), "Solo");
  EXPECT_EQ(t[0].number("TNUM"), 1);
  EXPECT_EQ(t[1].text("TITLE"), "Other");
  EXPECT_EQ(s.screen().text(2, 45, 4), "   1");  // Update finds it under its new title
}

TEST(Delete, ANumberZeroFirstHidesTheTitleAndNothingGoes) {
  Scenario s({tape(0, "Twin"), tape(2, "Twin")});
  s.keys(key::enter, "3", "Twin", key::enter);
  Screen miss;
  s.during_pause([&](const Screen& sc) { miss = sc; });
  s.run();
  EXPECT_EQ(miss.text(11, 20, 17), " Title not Found ");
  EXPECT_EQ(s.tapes().size(), 2u);
}

TEST(Delete, TheOnlyTapeLeavesAnEmptyTable) {
  Scenario s({tape(1, "Alone")});
  s.keys(key::enter, "3", "Alone", key::enter, key::page_down, "Y");
  s.run();
  EXPECT_TRUE(s.tapes().empty());
}

// Update, Find Tape and Find Tune end with a full rebuild of the title index: a tape whose
// title was changed to one another tape has then stands among its equals in record order
// (the index kept current would have put it after them).
TEST(Rebuilds, AnEditedTitleTakesItsPlaceInRecordOrderAmongEquals) {
  struct Case {
    const char* what;
    std::vector<Scenario::Key> to_title;  // keys from the main menu to the TITLE field
  } cases[] = {
      {"Update", {"2", "Bee", key::enter, key::enter}},
      {"Find Tape", {"5", "3", "Bee", key::enter, key::enter}},
      {"Find Tune", {"5", "4", "Tune", key::enter, key::enter}},
  };
  for (const Case& c : cases) {
    Scenario s({tape(1, "Bee", "", {{"SS11", "Tune"}}), tape(2, "Same")});
    s.keys(key::enter);
    for (const auto& k : c.to_title) s.keys({k});
    s.keys("Same", key::enter, key::page_down);
    s.keys("2", "Same", key::enter);  // Update's lookup lands on the first "Same"
    s.run();
    EXPECT_EQ(s.tapes()[0].text("TITLE"), "Same") << c.what;
    EXPECT_EQ(s.screen().text(1, 70, 8), " Update ") << c.what;
    EXPECT_EQ(s.screen().text(2, 45, 4), "   1") << c.what;
  }
}

}  // namespace
