// Report definitions: the layout of a paged listing, in a small text format of our own
// that a person can read and edit.
//
//   # a comment line                      blank lines are ignored too
//   title: Tape Catalogue;Complete Listing    title lines, separated by ";"
//   page width: 80                        1 to 255            (80 when not given)
//   lines per page: 60                    1 to 999, header included  (60)
//   left margin: 0                        0 to 254            (0)
//   right margin: 0                       0 to 254            (0)
//   double spacing: no                    yes or no           (no)
//   summary only: no                      yes or no           (no)
//   new page per group: no                yes or no           (no)
//   group: STAR                           an expression; records are grouped by its value
//   group heading: Artist
//   subgroup: TITLE                       a second level; needs a group
//   subgroup heading: Title
//   column                                starts a column; its keys follow, in any order
//     contents: TNUM                      an expression (expression.h)          required
//     heading: Tape;No.                   heading lines, separated by ";"
//     width: 4                            1 to 254                              required
//     decimals: 0                         0 to 15             (0)
//     total: no                           yes or no           (no)
//
// Keys are matched in any case ("Page  Width" is "page width"); a value is the text after
// the colon with the blanks around it removed (the parts between ";" keep theirs). The
// report keys come before the first column. A comment takes a whole line: "#" starts one
// only at the start of a line, since inside a value it is an operator. Lines may end in
// CR LF; a byte 26 (the DOS end-of-file mark) ends the text.
//
// Errors name the file and the line and say what was expected, for example
// "KESLIST.FRM:12: expected a column width from 1 to 254".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/dos/dos.h"
#include "services/report/expression.h"

struct ReportColumn {
  Expression contents;
  int contents_line = 0;
  std::vector<std::string> heading;  // the heading's lines
  int width = 0;
  int decimals = 0;
  bool total = false;
  int total_line = 0;  // where "total: yes" stands, for the error on a character column
};

struct ReportGroup {
  Expression expression;
  int line = 0;
  std::string heading;
};

struct ReportDefinition {
  std::string file_label;  // the name errors give: "KESLIST.FRM"
  std::string path;        // the host file it was read from ("" when parsed from text)
  std::vector<std::string> title;
  int page_width = 80;
  int lines_per_page = 60;
  int left_margin = 0;
  int right_margin = 0;
  bool double_spacing = false;
  bool summary_only = false;
  bool new_page_per_group = false;
  std::optional<ReportGroup> group;
  std::optional<ReportGroup> subgroup;
  std::vector<ReportColumn> columns;
};

// Parses a definition's text. Nothing on error; `error` is "LABEL:LINE: what was expected".
std::optional<ReportDefinition> parse_report(std::string_view text, std::string_view file_label,
                                             std::string& error);

// REPORT FORM's reading of a definition: `name` is a DOS file name ("KESLIST",
// "C:KESLIST.FRM"); ".FRM" is added when it has no extension. A file that cannot be
// opened or read fills `failure` with its DOS error; a text that does not parse fills it
// with 13 (invalid data), the host path and the pointing message as the cause.
std::optional<ReportDefinition> load_report(const Dos& dos, std::string_view name,
                                            Failure& failure);
