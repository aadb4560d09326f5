// Report definitions: what a definition holds once read, the errors that point at the
// line, and the reading of the file itself.
#include "services/report/report_definition.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "report_support.h"

namespace {

using report_testing::Drive;

// The text mixes CRLF and LF endings, upper and lower case keys, a doubled blank inside a key, and
// "column" with and without its colon, so one parse shows that none of these changes the result.
// The group's heading comes before the group itself, and the second column gives its width before
// its contents, so order within each part is free as well.
TEST(ReportDefinition, HoldsEveryItemOfTheLayout) {
  const std::string text =
      "# a listing\r\n"
      "Title: Tapes;  by Genre  \r\n"
      "PAGE   WIDTH: 72\r\n"
      "lines per page: 30\n"
      "left margin: 3\n"
      "right margin: 5\n"
      "double spacing: YES\n"
      "summary only: no\n"
      "new page per group: yes\n"
      "group heading: Genre\n"
      "group: GENRE\n"
      "subgroup: UPPER(STAR)\n"
      "subgroup heading: Artist\n"
      "\n"
      "column\n"
      "  contents: TNUM\n"
      "  heading: Tape;No.\n"
      "  width: 4\n"
      "column:\n"
      "  width: 7\n"
      "  total: yes\n"
      "  decimals: 1\n"
      "  contents: MINS # 0\n"
      "  heading:\n"
      "\x1a"
      "this is past the end-of-file mark\n";
  std::string error;
  auto d = parse_report(text, "TEST.FRM", error);
  ASSERT_TRUE(d) << error;
  EXPECT_EQ(d->file_label, "TEST.FRM");
  // A semicolon splits a title into lines. Blanks after the semicolon stay, as indentation of the
  // second line, while those after the colon and at the end of the line are dropped.
  EXPECT_EQ(d->title, (std::vector<std::string>{"Tapes", "  by Genre"}));
  EXPECT_EQ(d->page_width, 72);
  EXPECT_EQ(d->lines_per_page, 30);
  EXPECT_EQ(d->left_margin, 3);
  EXPECT_EQ(d->right_margin, 5);
  EXPECT_TRUE(d->double_spacing);
  EXPECT_FALSE(d->summary_only);
  EXPECT_TRUE(d->new_page_per_group);
  ASSERT_TRUE(d->group && d->subgroup);
  EXPECT_EQ(d->group->expression.source(), "GENRE");
  EXPECT_EQ(d->group->heading, "Genre");
  EXPECT_EQ(d->group->line, 11);
  EXPECT_EQ(d->subgroup->expression.source(), "UPPER(STAR)");
  EXPECT_EQ(d->subgroup->heading, "Artist");
  // The count is asserted because both columns are indexed below. The text after the \x1a byte
  // must not be read at all: as a line without a colon it would otherwise be refused.
  ASSERT_EQ(d->columns.size(), 2u);
  const ReportColumn& a = d->columns[0];
  EXPECT_EQ(a.contents.source(), "TNUM");
  EXPECT_EQ(a.contents_line, 16);
  EXPECT_EQ(a.heading, (std::vector<std::string>{"Tape", "No."}));
  EXPECT_EQ(a.width, 4);
  EXPECT_EQ(a.decimals, 0);
  EXPECT_FALSE(a.total);
  const ReportColumn& b = d->columns[1];
  EXPECT_EQ(b.contents.source(), "MINS # 0");  // "#" inside a value is an operator
  // An empty heading is allowed and gives no lines at all, not one empty line. Empty contents, by
  // contrast, are an error.
  EXPECT_TRUE(b.heading.empty());
  EXPECT_EQ(b.width, 7);
  EXPECT_EQ(b.decimals, 1);
  EXPECT_TRUE(b.total);
  EXPECT_EQ(b.total_line, 21);
}

TEST(ReportDefinition, DefaultsForWhatIsNotGiven) {
  std::string error;
  // Contents and a width are all that a column must have, so this is the smallest definition that
  // is accepted.
  auto d = parse_report("column\ncontents: TNUM\nwidth: 4\n", "TEST.FRM", error);
  ASSERT_TRUE(d) << error;
  EXPECT_TRUE(d->title.empty());
  EXPECT_EQ(d->page_width, 80);
  EXPECT_EQ(d->lines_per_page, 60);
  EXPECT_EQ(d->left_margin, 0);
  EXPECT_EQ(d->right_margin, 0);
  EXPECT_FALSE(d->double_spacing || d->summary_only || d->new_page_per_group);
  EXPECT_FALSE(d->group || d->subgroup);
}

// Each case compares the whole message, file label and line number included. Where a page or group
// key is at fault, a valid column follows it, so that the lack of a column cannot be the error
// reported instead.
TEST(ReportDefinition, ErrorsPointAtTheLine) {
  const std::string column = "column\ncontents: TNUM\nwidth: 4\n";
  const std::pair<std::string, const char*> cases[] = {
      {"page width: 0\n" + column, "TEST.FRM:1: expected a page width from 1 to 255"},
      {"page width: wide\n" + column, "TEST.FRM:1: expected a page width from 1 to 255"},
      {"lines per page: 1000\n" + column,
       "TEST.FRM:1: expected a number of lines per page from 1 to 999"},
      {"left margin: -1\n" + column, "TEST.FRM:1: expected a left margin from 0 to 254"},
      {"right margin: 255\n" + column, "TEST.FRM:1: expected a right margin from 0 to 254"},
      {"\ndouble spacing: maybe\n" + column, "TEST.FRM:2: expected yes or no"},
      {"colour: red\n" + column, "TEST.FRM:1: unknown key \"colour\""},
      {"# fine\njust words\n" + column, "TEST.FRM:2: expected \"key: value\" or \"column\""},
      {"page width: 80\npage  width: 72\n" + column, "TEST.FRM:2: \"page width\" is given twice"},
      {"width: 4\n" + column, "TEST.FRM:1: expected \"column\" before \"width\""},
      {column + "title: late\n", "TEST.FRM:4: \"title\" belongs before the first column"},
      {"column\ncontents: TNUM\nwidth: x\n", "TEST.FRM:3: expected a column width from 1 to 254"},
      {"column\ncontents: TNUM\nwidth: 255\n", "TEST.FRM:3: expected a column width from 1 to 254"},
      {"column\ncontents: TNUM\nwidth: 4\nwidth: 5\n", "TEST.FRM:4: \"width\" is given twice"},
      {"column\ncontents: TNUM\nwidth: 4\ndecimals: 16\n",
       "TEST.FRM:4: expected a number of decimals from 0 to 15"},
      {"column\ncontents: TNUM\nwidth: 4\ntotal: sure\n", "TEST.FRM:4: expected yes or no"},
      {"column\ncontents: TNUM\n\n" + column, "TEST.FRM:1: column has no width"},
      {column + "column\nwidth: 4\n", "TEST.FRM:4: column has no contents"},
      {"column\ncontents:\nwidth: 4\n", "TEST.FRM:2: expected the column's contents"},
      {"column\ncontents: TNUM +\nwidth: 4\n", "TEST.FRM:2: expected a value after \"+\""},
      {"group:\n" + column, "TEST.FRM:1: expected a group expression"},
      {"group: LEFT(STAR\n" + column, "TEST.FRM:1: expected \",\" or \")\""},
      {"subgroup: STAR\n" + column, "TEST.FRM:1: a subgroup needs a group"},
      {"# nothing but a comment\ntitle: x\n", "TEST.FRM:2: expected at least one column"},
      {"", "TEST.FRM:1: expected at least one column"},
  };
  for (const auto& [text, expected] : cases) {
    // Declared afresh for each case, so that a message left by the case before cannot satisfy the
    // comparison.
    std::string error;
    EXPECT_FALSE(parse_report(text, "TEST.FRM", error)) << text;
    EXPECT_EQ(error, expected) << text;
  }
}

// The file on disk has a lower case name, and the request is in upper case without an extension.
TEST(ReportDefinition, LoadAddsTheExtensionAndFindsTheFileInAnyCase) {
  Drive drive;
  drive.write("keslist.frm", "title: Found\ncolumn\ncontents: TNUM\nwidth: 4\n");
  Failure failure;
  auto d = load_report(drive.dos(), "C:KESLIST", failure);
  ASSERT_TRUE(d) << failure.cause;
  EXPECT_EQ(d->file_label, "KESLIST.FRM");
  // The label shows the upper case DOS name, but the path must keep the spelling found on disk,
  // because the host's file system may tell the cases apart.
  EXPECT_EQ(d->path, drive.file("keslist.frm"));
  EXPECT_EQ(d->title, std::vector<std::string>{"Found"});
}

// One Failure serves all three calls, so each call must overwrite what the one before it left
// there.
TEST(ReportDefinition, AMissingOrDamagedFileIsReported) {
  Drive drive;
  Failure failure;
  EXPECT_FALSE(load_report(drive.dos(), "C:KESLIST", failure));
  EXPECT_EQ(failure.dos_error, 2);
  // Even when nothing was found, the report names the full path that was looked for, with the
  // extension added.
  EXPECT_EQ(failure.file, drive.file("KESLIST.FRM"));
  EXPECT_EQ(failure.cause, "file not found");

  drive.write("BROKEN.FRM", "title: x\ncolumn\n  contents: TITLE\n  width: thirty\n");
  // The extension is given here and must not be added a second time. The parser's message, with
  // its line number, becomes the cause unchanged, under DOS error 13 (invalid data).
  EXPECT_FALSE(load_report(drive.dos(), "C:BROKEN.FRM", failure));
  EXPECT_EQ(failure.dos_error, 13);
  EXPECT_EQ(failure.file, drive.file("BROKEN.FRM"));
  EXPECT_EQ(failure.cause, "BROKEN.FRM:4: expected a column width from 1 to 254");

  // No such drive is set up, which gives DOS error 15 (invalid drive) and not 2, the code for a
  // missing file.
  EXPECT_FALSE(load_report(drive.dos(), "Q:KESLIST", failure));
  EXPECT_EQ(failure.dos_error, 15);
}

// What is not a plain file, or is larger than any definition, is refused at once: a FIFO
// would wait for a writer for ever and /dev/zero never ends.
TEST(ReportDefinition, OnlyAPlainFileOfADefinitionsSizeIsRead) {
  Drive drive;
  // Asserted because without the FIFO the load would fail as "file not found" and prove nothing
  // about file types.
  ASSERT_EQ(mkfifo(drive.file("FIFO.FRM").c_str(), 0644), 0);
  // A link to a device is refused like the device itself, and the failure below still names
  // ZERO.FRM, not the link's target.
  std::filesystem::create_symlink("/dev/zero", drive.file("ZERO.FRM"));
  std::filesystem::create_directory(drive.file("FOLDER.FRM"));
  // The comment line alone is over 1 MiB. The column also lacks a width, so the exact cause
  // checked below shows that the size is refused before the text is parsed.
  drive.write("HUGE.FRM", "# " + std::string(size_t{1} << 20, 'x') + "\ncolumn\ncontents: TNUM\n");
  const struct Case {
    const char* name;
    const char* cause;
  } cases[] = {{"FIFO", "not a plain file"},
               {"ZERO", "not a plain file"},
               {"FOLDER", "not a plain file"},
               {"HUGE", "larger than any report definition"}};
  for (const Case& c : cases) {
    Failure failure;
    EXPECT_FALSE(load_report(drive.dos(), std::string("C:") + c.name, failure)) << c.name;
    EXPECT_EQ(failure.dos_error, 13) << c.name;
    EXPECT_EQ(failure.file, drive.file(std::string(c.name) + ".FRM")) << c.name;
    EXPECT_EQ(failure.cause, c.cause) << c.name;
  }
}

TEST(ReportDefinition, TheSuppliedListingFitsTheWidthAndThePage) {
  Drive drive;
  // The listing is copied from the source tree into the test's own drive, so the real file goes
  // through the same loading as any other.
  drive.write("KESLIST.FRM",
              testing_dbf::read_file(std::string(SPOOL_SOURCE_DIR) + "/data/KESLIST.FRM"));
  Failure failure;
  auto d = load_report(drive.dos(), "C:KESLIST", failure);
  ASSERT_TRUE(d) << failure.cause;
  int width = d->left_margin;
  // Each column takes its width plus one blank that parts it from the next. The last column needs
  // no blank, hence the "- 1" below: a left margin of 3 with columns of 4 and 7 adds up to 16, of
  // which 15 are printed.
  for (const ReportColumn& c : d->columns) width += c.width + 1;
  EXPECT_LE(width - 1, 80);
  EXPECT_LE(d->page_width, 80);
  EXPECT_LE(d->lines_per_page, 66);
  EXPECT_FALSE(d->title.empty());
  std::vector<std::string> fields;
  for (const ReportColumn& c : d->columns) fields.push_back(c.contents.source());
  // The order counts as well as the names, since the vectors are compared element by element.
  EXPECT_EQ(fields, (std::vector<std::string>{"TNUM", "TITLE", "STAR"}));
}

}  // namespace
