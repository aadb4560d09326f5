// The Labels and listings menu and its print jobs: the printer's bytes, byte for byte.
#include <gtest/gtest.h>

#include "scenario.h"

namespace {

const std::string CRLF = "\r\n";

// A 30-character title and song, code page 437 letters, empty songs.
const std::string kLong = "Thirty Characters Exactly 1234";
const std::string kAccents = "Caf\x82 N\xA4ights \x9C\xAB";

std::vector<Tape> catalogue() {
  return {
      tape(7, kLong, "Artist Seven", {{"SS11", kLong}, {"SS210", "Last"}}),
      tape(2, "Alpha", "Artist Two", {{"SS11", "One"}, {"SS21", "Two"}, {"SS110", kAccents}}),
      tape(2, "Beta", "Artist Two", {}),
  };
}

std::string catalogue_entry(int tnum, const std::string& title, const Tape& t) {
  auto song = [&](const std::string& f) {
    auto it = t.songs.find(f);
    return pad(it == t.songs.end() ? "" : it->second);
  };
  std::string out = CRLF + CRLF + CRLF;
  out += "Tape Number:" + std::string(4 - std::to_string(tnum).size(), ' ') + std::to_string(tnum) +
         "        Title:" + pad(title);
  out += CRLF + "  ";
  out += CRLF + "                Side One                                Side Two";
  for (int k = 1; k <= 10; ++k) {
    std::string n = std::to_string(k);
    out += CRLF + "    " + song("SS1" + n) + "          " + song("SS2" + n);
  }
  return out + CRLF + CRLF;
}

const std::string kHeading = CRLF + "                SpoolChronicle Catalog                       ";

TEST(Labels, MenuScreenAndTheWayBack) {
  Scenario s;
  Screen question;
  s.keys(key::enter, "4");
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
  EXPECT_EQ(sc.text(21, 31, 14), "Selection : : ");  // "5" asked again

  Scenario back;
  back.keys(key::enter, "4", key::enter, key::enter);
  back.run();
  EXPECT_EQ(back.screen().text(2, 26, 29), kMainTitle);
}

TEST(Catalogue, PrintsEveryTapeInTitleOrderByteForByte) {
  auto tapes = catalogue();
  Scenario s(tapes);
  s.keys(key::enter, "4", "N", "2");
  s.run();
  std::string expected = kHeading + catalogue_entry(2, "Alpha", tapes[1]) +
                         catalogue_entry(2, "Beta", tapes[2]) + catalogue_entry(7, kLong, tapes[0]);
  EXPECT_EQ(s.file("PRINTER.TXT"), expected);
  EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);
}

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

TEST(Catalogue, AppendsToThePrinterFile) {
  Scenario s({tape(1, "One")});
  testing_dbf::write_file(s.dir + "/PRINTER.TXT", "before");
  s.keys(key::enter, "4", "N", "2");
  s.run();
  EXPECT_EQ(s.file("PRINTER.TXT").substr(0, 6 + kHeading.size()), "before" + kHeading);
}

std::string front_label(int tnum, const std::string& title) {
  std::string n = std::to_string(tnum);
  return CRLF + " " + CRLF + CRLF + std::string(4 - n.size(), ' ') + n + "    " + pad(title) +
         CRLF + " " + CRLF;
}

struct RangeCase {
  std::vector<Scenario::Key> range;  // keys at the range prompt
  std::vector<std::pair<int, std::string>> labels;
};

TEST(FrontLabels, PrintTheRangeInNumberOrder) {
  const std::vector<Tape> tapes = {tape(9, "Nine"),   tape(0, ""),       tape(5, "Five A"),
                                   tape(-3, "Minus"), tape(5, "Five B"), tape(12, "Twelve")};
  RangeCase cases[] = {
      {{key::enter, key::enter},
       {{0, ""}, {5, "Five A"}, {5, "Five B"}, {9, "Nine"}, {12, "Twelve"}}},
      {{std::string("5"), key::enter, std::string("5"), key::enter},
       {{5, "Five A"}, {5, "Five B"}}},
      {{std::string("-5"), key::enter, std::string("5"), key::enter},
       {{-3, "Minus"}, {0, ""}, {5, "Five A"}, {5, "Five B"}}},
      {{std::string("9"), key::enter, std::string("2"), key::enter}, {}},
      {{std::string("9"), key::enter, std::string("1"), key::esc},  // Esc restores 9999, prints
       {{9, "Nine"}, {12, "Twelve"}}},
  };
  for (const RangeCase& c : cases) {
    Scenario s(tapes);
    Screen prompt;
    s.keys(key::enter, "5", "2", "4", "Y", "3");  // labels ignore the custom index on artist
    s.display.at_next_key([&](const Screen& sc) { prompt = sc; });
    for (const auto& k : c.range) s.keys({k});
    s.run();
    EXPECT_EQ(prompt.text(11, 20, 17), "From Tape Number:");
    EXPECT_EQ(prompt.text(13, 20, 15), "To Tape Number:");
    EXPECT_EQ(prompt.text(11, 37, 4), "   0");
    EXPECT_EQ(prompt.text(13, 37, 4), "9999");
    std::string expected;
    for (const auto& [n, title] : c.labels) expected += front_label(n, title);
    EXPECT_EQ(s.exists("PRINTER.TXT") ? s.file("PRINTER.TXT") : "", expected)
        << "case " << (&c - cases);
    EXPECT_FALSE(s.exists("TEMP.NTX"));
    EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);
  }
}

std::string case_label(const Tape& t) {
  auto song = [&](int side, int k) {
    auto it = t.songs.find("SS" + std::to_string(side) + std::to_string(k));
    return pad(it == t.songs.end() ? "" : it->second);
  };
  std::string n = std::to_string(t.tnum);
  std::string out = CRLF + " " + std::string(47, '-');
  out += CRLF + "|" + std::string(47, ' ') + "|";
  out += CRLF + "|  Side One : " + song(1, 1) + "    |";
  for (int k = 2; k <= 5; ++k) out += CRLF + "|             " + song(1, k) + "    |";
  out += CRLF + "|" + std::string(4 - n.size(), ' ') + n + std::string(43, ' ') + "|";
  out += CRLF + "|" + pad(t.title) + std::string(17, ' ') + "|";
  out += CRLF + "|" + pad(t.star) + std::string(17, ' ') + "|";
  for (int k = 6; k <= 10; ++k) out += CRLF + "|             " + song(1, k) + "    |";
  out += CRLF + "|  Side Two : " + song(2, 1) + "    |";
  for (int k = 2; k <= 10; ++k) out += CRLF + "|             " + song(2, k) + "    |";
  out += CRLF + " " + std::string(47, '-');
  return out + CRLF + CRLF;
}

TEST(CaseLabels, BoxedLabelsWithEveryLineAtItsWidth) {
  auto tapes = catalogue();
  tapes[0].star = kLong;
  Scenario s(tapes);
  s.keys(key::enter, "4", "N", "4", key::enter, key::enter);
  s.run();
  std::string expected = case_label(tapes[1]) + case_label(tapes[2]) + case_label(tapes[0]);
  std::string printed = s.file("PRINTER.TXT");
  EXPECT_EQ(printed, expected);
  // Every printed line but the rules is 49 wide with its bars at columns 0 and 48.
  size_t start = 2;
  for (size_t end; (end = printed.find(CRLF, start)) != std::string::npos; start = end + 2) {
    std::string line = printed.substr(start, end - start);
    if (line.empty() || line[0] == ' ') continue;
    EXPECT_EQ(line.size(), 49u) << line;
    EXPECT_EQ(line.back(), '|') << line;
  }
  EXPECT_FALSE(s.exists("TEMP.NTX"));
}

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

TEST(Labels, APipePrinterGetsTheBytesAndAFailingOneIsReported) {
  Scenario s({tape(1, "Piped")});
  s.settings["SPOOL_PRINTER"] = "|cat > " + s.dir + "/piped.txt";
  s.keys(key::enter, "4", "N", "3", key::enter, key::enter);
  s.run();
  EXPECT_EQ(s.file("piped.txt"), front_label(1, "Piped"));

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

TEST(Listing, PrintsThroughTheSuppliedDefinitionInTheCurrentOrder) {
  Scenario s({tape(2, "Zed", "Last"), tape(9, "Ant", "First")});
  testing_dbf::write_file(
      s.dir + "/KESLIST.FRM",
      testing_dbf::read_file(std::string(SPOOL_SOURCE_DIR) + "/data/KESLIST.FRM"));
  s.keys(key::enter, "4", "N", "1");
  s.run();
  std::string p = s.file("PRINTER.TXT");
  EXPECT_EQ(p.substr(0, 3), "\r\n\f");
  EXPECT_NE(p.find("Page No.     1"), std::string::npos) << p;
  EXPECT_NE(p.find("12/20/26"), std::string::npos);
  EXPECT_LT(p.find("Ant"), p.find("Zed"));  // title order
  EXPECT_NE(p.back(), '\f');
  EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);
}

TEST(Listing, AMissingOrDamagedDefinitionIsReportedAndNothingPrints) {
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
