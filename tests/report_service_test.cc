// The complete listing's printer bytes, compared byte for byte with listings kept under
// tests/golden/ (each worked out line by line from the layout rules, not recorded).
#include <gtest/gtest.h>

#include "report_support.h"
#include "services/report/report_definition.h"

namespace {

using report_testing::Drive;
using report_testing::golden;
using report_testing::tape;

// A text that does not parse fails the test but still hands back an empty definition, so the
// caller goes on. ASSERT_TRUE could not stand here, as it returns without a value. The label is
// the name that error messages open with, as in "BAD.FRM:2:".
ReportDefinition parsed(const std::string& text, const std::string& label) {
  std::string error;
  auto d = parse_report(text, label, error);
  EXPECT_TRUE(d) << error;
  return d ? *d : ReportDefinition{};
}

// Where two printouts first differ, for a readable failure.
std::string first_difference(const std::string& got, const std::string& want) {
  // When one text is the beginning of the other, i stops at the shorter one's length, and that is
  // reported as the difference.
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  // The window opens up to 40 bytes before the difference: for byte 100 it shows bytes 60 to 139.
  // The start stays at or below i, so it lies within both strings and substr cannot throw.
  const size_t from = i < 40 ? 0 : i - 40;
  return "at byte " + std::to_string(i) + "\n got: [" + got.substr(from, 80) + "]\nwant: [" +
         want.substr(from, 80) + "]";
}

// Being a macro, it reports a failure at the calling test's own line, and the message is built
// only on a mismatch.
#define EXPECT_PRINTOUT(got, want) EXPECT_TRUE((got) == (want)) << first_difference(got, want)

const std::string kGroups =
    "title: Tapes by Genre;A long second title line that must be broken at a blank\n"
    "page width: 50\n"
    "lines per page: 22\n"
    "left margin: 2\n"
    "right margin: 6\n"
    "double spacing: yes\n"
    "group: GENRE\n"
    "group heading: Genre\n"
    "subgroup: STAR\n"
    "subgroup heading: Artist\n"
    "column\n"
    "  contents: TNUM\n"
    "  heading: Tape;No.\n"
    "  width: 4\n"
    "column\n"
    "  contents: TITLE\n"
    "  heading: Title;(wraps)\n"
    "  width: 16\n"
    "column\n"
    "  contents: MINS\n"
    "  heading: Time\n"
    "  width: 6\n"
    "  decimals: 1\n"
    "  total: yes\n"
    "column\n"
    "  contents: IIF(MINS > 60, 2, 1)\n"
    "  heading: Tapes;Used\n"
    "  width: 5\n"
    "  total: yes\n";

// Title, margins, spacing and subgroup are left out, so this listing also depends on what the
// parser gives a definition for them.
const std::string kSummary =
    "page width: 40\n"
    "lines per page: 12\n"
    "summary only: yes\n"
    "new page per group: yes\n"
    "group: GENRE\n"
    "group heading: Genre\n"
    "column\n"
    "  contents: STAR\n"
    "  heading: Artist\n"
    "  width: 10\n"
    "column\n"
    "  contents: MINS\n"
    "  heading: Minutes\n"
    "  width: 7\n"
    "  decimals: 1\n"
    "  total: yes\n";

const std::vector<testing_dbf::Field> kShelf = {{"GENRE", 'C', 10},
                                                {"STAR", 'C', 20},
                                                {"TITLE", 'C', 40},
                                                {"TNUM", 'N', 4},
                                                {"MINS", 'N', 5, 1}};

// Numbers are passed as text so that a numeric field can be left blank; the last Rock tape does
// this for TNUM and MINS while keeping its group and subgroup.
testing_dbf::Record shelf(const char* genre, const char* star, const char* title, const char* tnum,
                          const char* mins) {
  return {{{"GENRE", genre}, {"STAR", star}, {"TITLE", title}, {"TNUM", tnum}, {"MINS", mins}}};
}

// Eight tapes in three genres, already in group order.
const std::vector<testing_dbf::Record> kShelfRecords = {
    shelf("Jazz", "Miles", "Kind of Blue", "1", "59.5"),
    shelf("Jazz", "Miles", "Sketches of Spain; Remastered Edition", "2", "41.2"),
    shelf("Jazz", "Dave", "Time Out", "3", "38.7"),
    shelf("Rock", "Queen", "A Night at the Opera", "4", "43.1"),
    shelf("Rock", "Queen", "Supercalifragilisticexpialidocious", "5", "61.0"),
    shelf("Rock", "Rush", "Moving Pictures", "6", "40.0"),
    shelf("Rock", "Rush", "", "", ""),
    shelf("Pop", "Abba", "Arrival", "8", "33.2"),
};

// The records are written out of title order and then indexed on TITLE. Bytes 0x82, 0xA4 and 0x89
// are accented letters in code page 437, so the comparison covers characters above 0x7F.
TEST(ReportService, TheSuppliedListingOverASmallCatalogue) {
  Drive drive;
  Table& table = drive.open(testing_dbf::tape_fields(),
                            {tape(7777, "Thirty Characters Exactly 1234", "Artist Seven"),
                             tape(2, "Alpha", "Artist Two"),
                             {},  // a blank record, TNUM 0: listed like any other
                             tape(12, "Caf\x82 N\xA4ights", "Zo\x89 & The Band")});
  ASSERT_TRUE(table.index_on("TITLE", "C:KESTREL"));
  drive.write("KESLIST.FRM",
              testing_dbf::read_file(std::string(SPOOL_SOURCE_DIR) + "/data/KESLIST.FRM"));
  Failure failure;
  // The form is asked for without its extension, though the file on the drive is KESLIST.FRM;
  // load_report has to supply it.
  auto definition = load_report(drive.dos(), "C:KESLIST", failure);
  ASSERT_TRUE(definition) << failure.cause;
  EXPECT_PRINTOUT(drive.print(*definition), golden("report_keslist.txt"));
  EXPECT_TRUE(drive.failures.empty());
}

TEST(ReportService, GroupsSubgroupsTotalsWrappingAndPageBreaks) {
  Drive drive;
  drive.open(kShelf, kShelfRecords);
  EXPECT_PRINTOUT(drive.print(parsed(kGroups, "GROUPS.FRM")), golden("report_groups.txt"));
}

TEST(ReportService, SummaryOnlyWithANewPagePerGroup) {
  Drive drive;
  drive.open(kShelf, kShelfRecords);
  EXPECT_PRINTOUT(drive.print(parsed(kSummary, "SUMMARY.FRM")), golden("report_summary.txt"));
}

// Same definition as the groups test, so only the lack of records accounts for a different
// printout.
TEST(ReportService, AnEmptyTablePrintsTheFirstHeaderAndTheTotals) {
  Drive drive;
  drive.open(kShelf, {});
  EXPECT_PRINTOUT(drive.print(parsed(kGroups, "GROUPS.FRM")), golden("report_empty.txt"));
}

TEST(ReportService, AnExpressionThatDoesNotFitTheTablePrintsNothing) {
  const std::pair<std::string, const char*> cases[] = {
      {"column\ncontents: TITEL\nwidth: 4\n", "BAD.FRM:2: unknown field TITEL"},
      {"column\ncontents: TITLE\nwidth: 9\ntotal: yes\n",
       "BAD.FRM:4: only a numeric column can be totalled"},
      {"column\ncontents: TNUM > 2\nwidth: 1\n",
       "BAD.FRM:2: the contents must be a character value or a number"},
      {"group: TNUM\nsubgroup: TNUM + STAR\ncolumn\ncontents: TNUM\nwidth: 4\n",
       "BAD.FRM:2: \"+\" needs two numbers or two character values"},
  };
  for (const auto& [text, expected] : cases) {
    Drive drive;
    drive.open(testing_dbf::tape_fields(), {tape(1, "One", "Someone")});
    ReportDefinition definition = parsed(text, "BAD.FRM");
    // The failure's file comes from this path, while the name inside its cause comes from the
    // label given to the parser.
    definition.path = drive.file("BAD.FRM");
    // Starts as true, so the check below shows that the refusal was really reported back.
    bool printed = true;
    Failure failure;
    EXPECT_EQ(drive.print(definition, &printed, &failure), "") << text;
    EXPECT_FALSE(printed);
    EXPECT_EQ(failure.dos_error, 13);
    EXPECT_EQ(failure.file, drive.file("BAD.FRM"));
    EXPECT_EQ(failure.cause, expected);
  }
}

TEST(ReportService, EchoIsOnOnlyWhileTheListingPrints) {
  Drive drive;
  drive.open(testing_dbf::tape_fields(), {tape(1, "One", "Someone")});
  Screen screen;
  // The service is made here rather than through Drive::print, because its echo and print states
  // are looked at after the listing and before it is destroyed.
  PrintService print(screen, drive.dos());
  print.set_console(false);
  Failure failure;
  ASSERT_TRUE(report_form(parsed("column\ncontents: TNUM\nwidth: 4\n", "T.FRM"), drive.table(),
                          print, drive.dos(), failure));
  EXPECT_FALSE(print.echo());
  EXPECT_FALSE(print.print());
  // Printing stopped, so every byte is on disk already.
  EXPECT_EQ(testing_dbf::read_file(drive.file("PRINTER.TXT")),
            "\r\n\fPage No.     1\r\n12/20/26\r\n\r\n\r\n\r\n   1\r\n");
}

}  // namespace
