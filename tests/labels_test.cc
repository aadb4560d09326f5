// The Labels and listings menu and its print jobs: the printer's bytes, byte for byte.
#include <gtest/gtest.h>

#include "scenario.h"

namespace {

// Two bytes long, which is why the loops that split a printout step on by 2 after each match.
const std::string CRLF = "\r\n";

// A 30-character title and song, code page 437 letters, empty songs.
const std::string kLong = "Thirty Characters Exactly 1234";
// One byte per letter, as in code page 437, so the string is 15 bytes and 15 columns and size()
// can stand for printed width. Each \x escape takes in as many hex digits as follow it, so a new
// escape must not be followed directly by a letter from a to f or by a digit.
const std::string kAccents = "Caf\x82 N\xA4ights \x9C\xAB";

// SS11 is the first song of side one, SS21 the first of side two, SS110 and SS210 the tenth of
// each, so the first and last song rows of both sides are covered. The records stand as 7, 2, 2,
// while title order and number order both give Alpha, Beta, Thirty. These tapes therefore show
// that a printout is sorted, but not by which of the two; a check on that needs numbers that run
// against the titles.
std::vector<Tape> catalogue() {
  return {
      tape(7, kLong, "Artist Seven", {{"SS11", kLong}, {"SS210", "Last"}}),
      tape(2, "Alpha", "Artist Two", {{"SS11", "One"}, {"SS21", "Two"}, {"SS110", kAccents}}),
      tape(2, "Beta", "Artist Two", {}),
  };
}

// A printout's lines: the text between its CR LF pairs (each printed line starts with one).
std::vector<std::string> printed_lines(const std::string& printout) {
  // Splits on each CR LF and keeps the piece after the last one, so n pairs give n + 1 entries: CR
  // LF, "A", CR LF comes back as "", "A", "". An empty printout gives one empty entry. A lone CR
  // or LF stays inside its piece and makes the comparison fail.
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = printout.find(CRLF, from)) != std::string::npos; from = at + 2)
    lines.push_back(printout.substr(from, at - from));
  lines.push_back(printout.substr(from));
  return lines;
}

// The heading with the blanks that pad it, opened by CR LF but not closed by one. A printout equal
// to it holds nothing more, not even the empty lines that come before a first tape.
const std::string kHeading = CRLF + "                SpoolChronicle Catalog                       ";

// Reaches the menu through the custom index question, whose default N is taken with Enter. A key
// that is no choice has to leave the menu standing, and Enter alone at the selection has to lead
// back to the main menu.
TEST(Labels, MenuScreenAndTheWayBack) {
  Scenario s;
  Screen question;
  s.keys(key::enter, "4");
  // The hook is set between two batches of keys, so it copies the screen as it stands once "4" is
  // taken and before the Enter that answers the question. Moving it changes which screen is
  // caught.
  s.display.at_next_key([&](const Screen& sc) { question = sc; });
  s.keys(key::enter, "5");
  s.run();
  EXPECT_EQ(question.text(11, 27, 17), "Use Custom Index?");
  EXPECT_EQ(question.text(13, 34, 1), "N");
  const Screen& sc = s.screen();
  EXPECT_EQ(sc.text(2, 25, 31), "L A B E L S  &  L I S T I N G S");
  const char* choices[] = {" 0. Exit To Main Menu", " 1. Complete Listing", " 2. Complete Catalog",
                           " 3. Front Labels", " 4. Case Labels"};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(sc.text(6 + i, 27, static_cast<int>(std::string(choices[i]).size())), choices[i]);
  // Fourteen columns take in the blank after the last colon, so the refused 5 must not be left
  // showing there.
  EXPECT_EQ(sc.text(21, 31, 14), "Selection : : ");  // "5" asked again

  Scenario back;
  back.keys(key::enter, "4", key::enter, key::enter);
  back.run();
  EXPECT_EQ(back.screen().text(2, 26, 29), kMainTitle);
}

// Follows the title order through the catalogue printout, with two tapes that share the number 2,
// one tape without songs, and a title and song that fill their thirty-character columns.
TEST(Catalogue, PrintsEveryTapeInTitleOrderByteForByte) {
  auto tapes = catalogue();
  Scenario s(tapes);
  s.keys(key::enter, "4", "N", "2");
  s.run();
  // A tape's block opens with three CR LF and closes with two. The heading is thus followed by two
  // empty entries, tapes are parted by four (2 + 3 = 5 pairs), and the printout ends in two. Each
  // block has ten song rows, printed even when the tape has no songs.
  const std::vector<std::string> expected = {
      "",
      "                SpoolChronicle Catalog                       ",
      "",
      "",
      "Tape Number:   2        Title:Alpha                         ",
      "  ",
      "                Side One                                Side Two",
      "    One                                     Two                           ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "    Caf\x82 N\xA4ights \x9C\xAB                                                       ",
      "",
      "",
      "",
      "",
      "Tape Number:   2        Title:Beta                          ",
      "  ",
      "                Side One                                Side Two",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "",
      "",
      "",
      "",
      "Tape Number:   7        Title:Thirty Characters Exactly 1234",
      "  ",
      "                Side One                                Side Two",
      "    Thirty Characters Exactly 1234                                        ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                                                          ",
      "                                            Last                          ",
      "",
      ""};
  EXPECT_EQ(printed_lines(s.file("PRINTER.TXT")), expected);
  EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);
}

// Tape 3 is the first record, but title order puts the blank title of tape 0 ahead of it, so the
// catalogue ends before any tape is printed. The front labels treat the same number differently:
// there tape 0 gets its label.
TEST(Catalogue, StopsAtTheFirstTapeNumberedZeroAndAnEmptyTablePrintsTheHeading) {
  Scenario blank({tape(3, "Later"), tape(0, "")});  // the blank title sorts first
  blank.keys(key::enter, "4", "N", "2");
  blank.run();
  EXPECT_EQ(blank.file("PRINTER.TXT"), kHeading);

  Scenario empty;
  empty.keys(key::enter, "4", "N", "2");
  empty.run();
  EXPECT_EQ(empty.file("PRINTER.TXT"), kHeading);
}

// The old text is six bytes, hence 6 + kHeading.size(). The heading has to follow it directly,
// with its own opening CR LF as the sole break between the two; the tape printed after that is
// left out of the comparison.
TEST(Catalogue, AppendsToThePrinterFile) {
  Scenario s({tape(1, "One")});
  testing_dbf::write_file(s.dir + "/PRINTER.TXT", "before");
  s.keys(key::enter, "4", "N", "2");
  s.run();
  EXPECT_EQ(s.file("PRINTER.TXT").substr(0, 6 + kHeading.size()), "before" + kHeading);
}

// A front label around its one line of text: the number and the title.
std::string front_label(const std::string& line) {
  // The lines above and below the text hold one blank each and are not empty, and the label both
  // starts and ends with CR LF. Labels follow each other with nothing added, so a range is
  // expected as the plain sum of its labels. The caller passes the line already padded: number
  // right-aligned in four columns, four blanks, then the title in its full width.
  return CRLF + " " + CRLF + CRLF + line + CRLF + " " + CRLF;
}

struct RangeCase {
  std::vector<Scenario::Key> range;  // keys at the range prompt
  std::vector<std::string> labels;   // the line of each label printed
};

// Runs the same six tapes through several ranges. Their record order is neither number nor title
// order, and they include a shared number, a zero and a negative one.
TEST(FrontLabels, PrintTheRangeInNumberOrder) {
  const std::vector<Tape> tapes = {tape(9, "Nine"),   tape(0, ""),       tape(5, "Five A"),
                                   tape(-3, "Minus"), tape(5, "Five B"), tape(12, "Twelve")};
  const std::string zero = "   0                                  ";
  const std::string five_a = "   5    Five A                        ";
  const std::string five_b = "   5    Five B                        ";
  const std::string nine = "   9    Nine                          ";
  const std::string twelve = "  12    Twelve                        ";
  const std::string minus = "  -3    Minus                         ";
  // With the defaults taken the range is 0 to 9999, which leaves out tape -3; typing -5 as the
  // start brings it in. Both ends count, so 5 to 5 prints both tapes numbered 5. A range of 9 to 2
  // prints nothing. In the last case the typed 1 would make an empty range of 9 to 1, so getting
  // labels 9 and 12 shows that Esc dropped it.
  RangeCase cases[] = {
      {{key::enter, key::enter}, {zero, five_a, five_b, nine, twelve}},
      {{std::string("5"), key::enter, std::string("5"), key::enter}, {five_a, five_b}},
      {{std::string("-5"), key::enter, std::string("5"), key::enter},
       {minus, zero, five_a, five_b}},
      {{std::string("9"), key::enter, std::string("2"), key::enter}, {}},
      {{std::string("9"), key::enter, std::string("1"), key::esc},  // Esc restores 9999, prints
       {nine, twelve}},
  };
  for (const RangeCase& c : cases) {
    Scenario s(tapes);
    Screen prompt;
    s.keys(key::enter, "5", "2", "4", "Y", "3");  // labels ignore the custom index on artist
    // Set after "3" and before the range keys, so the copy shows both prompts with their defaults,
    // before anything is typed over them.
    s.display.at_next_key([&](const Screen& sc) { prompt = sc; });
    for (const auto& k : c.range) s.keys({k});
    s.run();
    EXPECT_EQ(prompt.text(11, 20, 17), "From Tape Number:");
    EXPECT_EQ(prompt.text(13, 20, 15), "To Tape Number:");
    EXPECT_EQ(prompt.text(11, 37, 4), "   0");
    EXPECT_EQ(prompt.text(13, 37, 4), "9999");
    std::string expected;
    for (const std::string& line : c.labels) expected += front_label(line);
    // A range that matches no tape may leave no printer file at all, so a missing file counts as
    // an empty printout here.
    EXPECT_EQ(s.exists("PRINTER.TXT") ? s.file("PRINTER.TXT") : "", expected)
        << "case " << (&c - cases);
    // No TEMP.NTX may stay behind once the labels are printed and the main menu is back.
    EXPECT_FALSE(s.exists("TEMP.NTX"));
    EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);
  }
}

// Compares the whole printout with a box drawn by hand, then measures each line separately, so a
// slip in the width of the expected text would show too.
TEST(CaseLabels, BoxedLabelsWithEveryLineAtItsWidth) {
  auto tapes = catalogue();
  // The star field is the artist line of the label: for tape 7 kLong has to appear twice, as the
  // title and again under it in place of Artist Seven.
  tapes[0].star = kLong;
  Scenario s(tapes);
  s.keys(key::enter, "4", "N", "4", key::enter, key::enter);
  s.run();
  // Each box is 26 lines: two rules, one empty line, ten songs for side one, three lines for
  // number, title and artist, and ten songs for side two. The three lines sit after the fifth song
  // of side one, so its tenth song comes just above "Side Two". A box opens with one CR LF and
  // closes with two, which gives the two empty entries between boxes: 1 + 3 x 26 + 3 x 2 = 85
  // entries.
  const std::vector<std::string> expected = {
      "",
      " -----------------------------------------------",
      "|                                               |",
      "|  Side One : One                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|   2                                           |",
      "|Alpha                                          |",
      "|Artist Two                                     |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|             Caf\x82 N\xA4ights \x9C\xAB                   |",
      "|  Side Two : Two                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      " -----------------------------------------------",
      "",
      "",
      " -----------------------------------------------",
      "|                                               |",
      "|  Side One :                                   |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|   2                                           |",
      "|Beta                                           |",
      "|Artist Two                                     |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|  Side Two :                                   |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      " -----------------------------------------------",
      "",
      "",
      " -----------------------------------------------",
      "|                                               |",
      "|  Side One : Thirty Characters Exactly 1234    |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|   7                                           |",
      "|Thirty Characters Exactly 1234                 |",
      "|Thirty Characters Exactly 1234                 |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|  Side Two :                                   |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|                                               |",
      "|             Last                              |",
      " -----------------------------------------------",
      "",
      ""};
  std::string printed = s.file("PRINTER.TXT");
  EXPECT_EQ(printed_lines(printed), expected);
  // Every printed line but the rules is 49 wide with its bars at columns 0 and 48.
  size_t start = 2;
  // Starting at 2 steps over the opening CR LF. The rules begin with a blank and are skipped along
  // with the empty lines, which leaves the lines with bars: 47 columns of text and 2 bars make 49.
  // The accented song is measured properly because each of its letters is a single byte.
  for (size_t end; (end = printed.find(CRLF, start)) != std::string::npos; start = end + 2) {
    std::string line = printed.substr(start, end - start);
    if (line.empty() || line[0] == ' ') continue;
    EXPECT_EQ(line.size(), 49u) << line;
    EXPECT_EQ(line.back(), '|') << line;
  }
  EXPECT_FALSE(s.exists("TEMP.NTX"));
}

// With no tape there is no label, and the printer file must not even be created. The title lookup
// that follows is bound to miss, and its message, which names Title, tells which key the table is
// being searched by.
TEST(CaseLabels, AnEmptyTablePrintsNothingAndReturnsInTitleOrder) {
  Scenario s;
  s.keys(key::enter, "4", "N", "4", key::enter, key::enter, "2", "X", key::enter);
  Screen miss;
  s.display.at_next_key([&](const Screen& sc) { miss = sc; });
  s.keys(key::alt_c, "i");
  s.run();
  EXPECT_FALSE(s.exists("PRINTER.TXT"));
  EXPECT_EQ(miss.text(11, 20, 18), " Title  not found ");
}

// The records are stored as Zed, Ant, the reverse of title order, so the order in the printout
// tells which one was used. DOS error 2 means that a file was not found; after "i" the program
// goes on without the index, and the catalogue can still be printed. The lookup of Ant afterwards
// has to find its tape.
TEST(Labels, ACustomIndexNeverBuiltIsReportedAndThePrintoutRunsInRecordOrder) {
  Scenario s({tape(2, "Zed"), tape(1, "Ant")});
  Screen report;
  s.keys(key::enter, "4", "Y");
  s.display.at_next_key([&](const Screen& sc) { report = sc; });
  s.keys("i", "2", "2", "Ant", key::enter);
  s.run();
  EXPECT_EQ(report.text(0, 60, 14), "QUIT? (Q/A/I) ");
  EXPECT_NE(report.text(0, 0, 60).find("DOS error 2"), std::string::npos) << report.text(0, 0, 60);
  std::string p = s.file("PRINTER.TXT");
  EXPECT_LT(p.find("Title:Zed"), p.find("Title:Ant"));  // record order
  EXPECT_EQ(s.screen().text(1, 70, 8), " Update ");     // title order again afterwards
}

// The label runs print in number order, then put the table back in title order: with tapes
// whose numbers run against their titles, what follows shows which order is in use.
TEST(Labels, EachLabelRunReturnsToTitleOrder) {
  // Both label choices go through the same steps. Number order here is Zed, Mid, Ant, the exact
  // reverse of title order, so a table left in number order would turn the catalogue around.
  for (const char* choice : {"3", "4"}) {
    Scenario s({tape(1, "Zed"), tape(2, "Mid"), tape(3, "Ant")});
    s.keys(key::enter, "4", "N", choice, key::enter, key::enter);  // every tape
    s.keys("4", "N", "2");                                         // then the catalogue
    s.keys("2", "Zed", key::enter);                                // and a title lookup
    s.run();
    const std::string p = s.file("PRINTER.TXT");
    // The labels and the catalogue land in the same PRINTER.TXT, labels first. Finding the heading
    // and asking that the titles come after it ties those matches to the catalogue part.
    const size_t catalogue = p.find("SpoolChronicle Catalog");
    // Has to stop the test here, since substr in the message further down throws when it is given
    // npos.
    ASSERT_NE(catalogue, std::string::npos) << choice;
    const size_t ant = p.find("Title:Ant"), mid = p.find("Title:Mid"), zed = p.find("Title:Zed");
    EXPECT_TRUE(catalogue < ant && ant < mid && mid < zed) << choice << "\n" << p.substr(catalogue);
    EXPECT_EQ(s.screen().text(1, 70, 8), " Update ") << choice;
    EXPECT_EQ(s.screen().text(5, 28, 3), "Zed") << choice;
    EXPECT_FALSE(s.exists("TEMP.NTX")) << choice;
    // The range prompt is cleared away before the printing starts.
    auto from = s.film_from(11, 20, "From Tape Number:");
    // Looks for the first frame shown from the range prompt onwards, the screen the user sees
    // while the labels go out.
    auto printing = std::find_if(from.begin(), from.end(),
                                 [](const Frame& f) { return f.kind == Frame::Kind::shown; });
    // The iterator is dereferenced next, so the test must not go on if no such frame was found.
    ASSERT_NE(printing, from.end()) << choice;
    // Twenty-five line ends and nothing else stand for 25 empty rows, the whole screen.
    EXPECT_EQ(screen_lines(printing->screen), std::string(25, '\n')) << choice;
  }
}

// A printer setting that starts with a bar is a command that gets the printout on its standard
// input. Through cat the bytes must arrive unchanged, CR LF included. A command that ends with a
// status other than zero brings up the error prompt, and ignoring it must leave the table with its
// one tape.
TEST(Labels, APipePrinterGetsTheBytesAndAFailingOneIsReported) {
  Scenario s({tape(1, "Piped")});
  s.settings["SPOOL_PRINTER"] = "|cat > " + s.dir + "/piped.txt";
  s.keys(key::enter, "4", "N", "3", key::enter, key::enter);
  s.run();
  EXPECT_EQ(s.file("piped.txt"), front_label("   1    Piped                         "));

  Scenario f({tape(1, "Lost")});
  f.settings["SPOOL_PRINTER"] = "|exit 3";
  Screen report;
  f.keys(key::enter, "4", "N", "3", key::enter, key::enter);
  f.display.at_next_key([&](const Screen& sc) { report = sc; });
  f.keys("i");
  f.run();
  EXPECT_EQ(report.text(0, 60, 14), "QUIT? (Q/A/I) ");
  EXPECT_EQ(f.tapes().size(), 1u);
}

// Zed comes first by record and by number (2 before 9), so finding Ant ahead of it can come from
// title order alone. The definition is copied in from the source tree because the listing reads it
// from the scenario's own folder.
TEST(Listing, PrintsThroughTheSuppliedDefinitionInTheCurrentOrder) {
  Scenario s({tape(2, "Zed", "Last"), tape(9, "Ant", "First")});
  testing_dbf::write_file(
      s.dir + "/KESLIST.FRM",
      testing_dbf::read_file(std::string(SPOOL_SOURCE_DIR) + "/data/KESLIST.FRM"));
  s.keys(key::enter, "4", "N", "1");
  s.run();
  std::string p = s.file("PRINTER.TXT");
  // The form feed comes right after the first CR LF, before the first page, and the check on the
  // last byte says that none follows the end of the listing.
  EXPECT_EQ(p.substr(0, 3), "\r\n\f");
  EXPECT_NE(p.find("Page No.     1"), std::string::npos) << p;
  // The expected date is a literal, so this holds only while the scenario runs the program at a
  // fixed clock.
  EXPECT_NE(p.find("12/20/26"), std::string::npos);
  EXPECT_LT(p.find("Ant"), p.find("Zed"));  // title order
  EXPECT_NE(p.back(), '\f');
  EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);
}

// A definition that cannot be used ends the listing before the printer file is created, and after
// "i" the title lookup has to work as usual.
TEST(Listing, AMissingOrDamagedDefinitionIsReportedAndNothingPrints) {
  // In the damaged definition "width: wide" is the fourth line, and the message must point to it
  // as KESLIST.FRM:4:. A null definition means the file is not written, which gives the error for
  // a file not found.
  struct Case {
    const char* definition;  // nullptr: no file
    const char* expected;
  } cases[] = {{nullptr, "DOS error 2"},
               {"page width: 80\ncolumn\n  contents: TITLE\n  width: wide\n", "KESLIST.FRM:4:"}};
  for (const Case& c : cases) {
    Scenario s({tape(1, "Ant")});
    if (c.definition) testing_dbf::write_file(s.dir + "/KESLIST.FRM", c.definition);
    Screen report;
    s.keys(key::enter, "4", "N", "1");
    s.display.at_next_key([&](const Screen& sc) { report = sc; });
    s.keys("i", "2", "Ant", key::enter);
    s.run();
    EXPECT_NE(report.text(0, 0, 60).find(c.expected), std::string::npos) << report.text(0, 0, 60);
    EXPECT_EQ(report.text(0, 60, 14), "QUIT? (Q/A/I) ");
    EXPECT_FALSE(s.exists("PRINTER.TXT"));
    EXPECT_EQ(s.screen().text(1, 70, 8), " Update ");  // title order afterwards
  }
}

}  // namespace
