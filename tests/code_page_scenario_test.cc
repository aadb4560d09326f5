// The whole program on tables in code pages other than 437: their letters are shown
// through the table's code page (the screen's own frames and rules stay 437), an edit
// stores the table's bytes, a field not edited keeps its bytes, and the printer gets code
// page 437.
#include <gtest/gtest.h>

#include "scenario.h"

namespace {

// Windows ANSI 1252: Á 0xC1, æ 0xE6, ó 0xF3, í 0xED, Ð 0xD0, þ 0xFE, õ 0xF5, – 0x96.
const std::string kTitle1252 = "\xC1g\xE6tis byrjun";
const std::string kStar1252 = "Sigur R\xF3s";
const std::string kSong1252 =
    "Sv\xED"
    "efn-g-englar \x96 \xF5";

void set_language(const Scenario& s, unsigned char byte) {
  std::string bytes = s.file("KESTREL.DAT");
  bytes[29] = static_cast<char>(byte);
  testing_dbf::write_file(s.dir + "/KESTREL.DAT", bytes);
}

}  // namespace

TEST(CodePages, A1252TableIsShownInItsLettersAndAnEditKeepsTheRestByteForByte) {
  for (const int language : {0x57, 0x03}) {
    Scenario s({tape(1, kTitle1252, kStar1252, {{"SS11", kSong1252}})});
    set_language(s, static_cast<unsigned char>(language));
    Screen form;
    s.keys(key::enter, "2", kTitle1252, key::enter);  // the title typed in its code page
    s.display.at_next_key([&](const Screen& sc) { form = sc; });
    s.keys(key::enter, key::enter, key::end, " \xD0\xFE", key::page_down);
    s.run();
    EXPECT_EQ(form.text(1, 70, 8), " Update ");
    EXPECT_EQ(form.text(5, 28, 30), pad(kTitle1252));
    EXPECT_EQ(form.cell(5, 28).page, CodePage::cp1252);  // Á, not ┴
    EXPECT_EQ(form.cell(5, 29).page, CodePage::cp437);   // ASCII shows alike everywhere
    EXPECT_EQ(form.cell(10, 5 + 2).page, CodePage::cp1252);
    EXPECT_EQ(form.cell(1, 0), (Cell{0xC9, form.cell(1, 0).attr, CodePage::cp437}));  // ╔
    EXPECT_EQ(form.cell(3, 1).page, CodePage::cp437);
    const std::vector<Stored> tapes = s.tapes();
    ASSERT_EQ(tapes.size(), 1u);
    EXPECT_EQ(tapes[0].raw.at("TITLE"), pad(kTitle1252));
    EXPECT_EQ(tapes[0].raw.at("SS11"), pad(kSong1252));
    EXPECT_EQ(tapes[0].raw.at("STAR"), pad(kStar1252 + " \xD0\xFE"));
    EXPECT_EQ(static_cast<unsigned char>(s.file("KESTREL.DAT")[29]), language);
  }
}

TEST(CodePages, A850TableShowsItsLettersAndItsBoxesThroughCodePage850) {
  // 850: Á 0xB5, ╔ 0xC9 (as in 437), Ý 0xED.
  Scenario s({tape(4, "\xB5 \xC9 \xED", "x")});
  set_language(s, 0x02);
  s.keys(key::enter, "2", "\xB5 \xC9 \xED", key::enter);
  s.run();
  const Screen& form = s.screen();
  EXPECT_EQ(form.text(5, 28, 5), "\xB5 \xC9 \xED");
  for (int col : {28, 30, 32}) EXPECT_EQ(form.cell(5, col).page, CodePage::cp850) << col;
  EXPECT_EQ(glyph(form.cell(5, 32).page, form.cell(5, 32).ch), U'Ý');
}

// A byte this program does not know: the text is taken as code page 437 and the byte stays.
TEST(CodePages, AnUnknownLanguageByteIsShownAs437AndLeftAlone) {
  Scenario s({tape(2, "Caf\x82", "x")});
  set_language(s, 0x99);
  Screen form;
  s.keys(key::enter, "2", "Caf\x82", key::enter);
  s.display.at_next_key([&](const Screen& sc) { form = sc; });
  s.keys(key::enter, key::enter, "New", key::page_down);
  s.run();
  EXPECT_EQ(form.cell(5, 31), (Cell{0x82, form.cell(5, 31).attr, CodePage::cp437}));
  EXPECT_EQ(s.tapes()[0].raw.at("STAR"), pad("New"));
  EXPECT_EQ(static_cast<unsigned char>(s.file("KESTREL.DAT")[29]), 0x99);
}

// The printer takes code page 437: the catalogue and the labels print a 1252 table's
// letters as 437 has them, or their nearest, in the same width.
TEST(CodePages, PrintoutsOfA1252TableAreCodePage437) {
  Scenario s({tape(1, kTitle1252, kStar1252, {{"SS11", kSong1252}})});
  set_language(s, 0x57);
  s.keys(key::enter, "4", "N", "2");              // the complete catalogue
  s.keys("4", "N", "4", key::enter, key::enter);  // case labels of every tape
  s.run();
  const std::string printed = s.file("PRINTER.TXT");
  const std::string title = pad("Ag\x91tis byrjun");
  EXPECT_NE(printed.find("Title:" + title + "\r\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("    " +
                         pad("Sv\xA1"
                             "efn-g-englar - o") +
                         "          "),
            std::string::npos);
  EXPECT_NE(printed.find("|" + title + std::string(17, ' ') + "|"), std::string::npos);
  EXPECT_NE(printed.find("|" + pad("Sigur R\xA2s") + std::string(17, ' ') + "|"),
            std::string::npos);
  EXPECT_EQ(printed.find('\xC1'), std::string::npos);
}

// A one-key answer takes its letters only as typed: Ý typed in a code page 437 table comes
// as the Y nearest to it, and that is any other key, not yes; a Y typed as itself is yes.
TEST(CodePages, AYThatIsTheNearestTextOfAnotherLetterAnswersNothing) {
  const struct {
    const char* prompt;
    void (*to_prompt)(Scenario&);
    void (*check)(Scenario&, bool yes);
  } prompts[] = {
      {"Delete's \"Are you sure ?\"",
       [](Scenario& s) { s.keys(key::enter, "3", "Gone", key::enter, key::page_down); },
       [](Scenario& s, bool yes) { EXPECT_EQ(s.tapes().size(), yes ? 1u : 2u); }},
      {"Add's \"Another ?\"",
       [](Scenario& s) { s.keys(key::enter, "1", "7", key::enter, "New", key::page_down); },
       [](Scenario& s, bool yes) { EXPECT_EQ(s.tapes().size(), yes ? 4u : 3u); }},
      {"Labels' \"Use Custom Index?\"", [](Scenario& s) { s.keys(key::enter, "4"); },
       [](Scenario& s, bool yes) {
         // The custom index was never built: yes is told so.
         EXPECT_EQ(s.screen().text(0, 60, 14), yes ? "QUIT? (Q/A/I) " : std::string(14, ' '));
       }},
  };
  for (const auto& p : prompts) {
    for (const bool as_itself : {true, false}) {
      SCOPED_TRACE(std::string(p.prompt) + (as_itself ? ", Y" : ", Y for \xDD"));
      Scenario s({tape(3, "Gone"), tape(4, "Stay")});
      p.to_prompt(s);
      if (as_itself)
        s.keys("Y");
      else
        s.display.push_nearest("Y");
      // After a yes, Add's next form is left and "Another ?" answered N; elsewhere these
      // keys end what follows.
      s.keys(key::page_down, "N");
      s.run();
      p.check(s, as_itself);
    }
  }
}

// At the failure report's question too: a Q that is the nearest text of another letter is
// any other key, and the question waits on.
TEST(CodePages, AQThatIsTheNearestTextOfAnotherLetterDoesNotQuit) {
  Scenario s({tape(3, "Gone")});
  s.keys(key::enter, "4", "Y");  // a custom index never built: the failure report
  s.display.push_nearest("Q");
  Screen after;
  s.display.at_next_key([&](const Screen& sc) { after = sc; });
  s.keys("i");
  s.run();
  EXPECT_FALSE(s.quitted);
  EXPECT_EQ(after.text(0, 60, 14), "QUIT? (Q/A/I) ");
}
