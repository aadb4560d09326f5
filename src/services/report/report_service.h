// The report service: REPORT FORM ... TO PRINT, a paged listing of every record of the open
// table in its current order (GO TOP, then SKIP to the end position), laid out by a report
// definition (services/report/report_definition.h).
//
// Start here: `load_report` reads the definition, `report_form` compiles its expressions
// against the table (nothing is printed when one does not compile) and prints. The printer
// echo is on while it prints and as it was before afterwards; console is the caller's.
//
// What goes to the printer, byte for byte. Every line is the left margin in blanks, the
// line's text and CR LF, and counts towards the page, continuation lines included.
//   - Before page 1: CR LF and a form feed (12); that line end counts towards no page.
//   - Page header: "Page No." and the number in 6 places; the date MM/DD/YY, read afresh
//     for each page; when the right margin is less than the page width, the title lines,
//     each after (page width - left margin - right margin - length) / 2 blanks (none when
//     that is negative), a part longer than page width - right margin broken at its last
//     blank that fits (cut there when it has none); an empty line; one line per ";" part
//     of the column headings, each part cut or padded to its column (numeric columns
//     right-aligned), one blank between columns; two empty lines.
//   - Detail, unless summary only: every column in its width, one blank between columns.
//     Numbers stand right-aligned with the column's decimals, asterisks over the width when
//     too wide. Character values lose their trailing blanks and stand left-aligned; a value
//     that fits prints whole, ";" included. A longer one goes on in its column on the
//     following lines: broken at every ";" in it (not printed), a part still too long at its
//     last blank that fits, else cut at the width; continuation lines start without blanks.
//     Double spacing: an empty line after each record's detail lines.
//   - Groups: "** " heading " " value, and "* " heading " " value for the subgroup, the value
//     as it is (character values with their blanks; numbers in the fewest digits that show
//     them, at most 4 decimals). Values are compared byte for byte. A change closes the
//     subgroup ("* Subsubtotal *" and its totals) and, for the group, "** Subtotal **" and
//     its totals; then a new page when asked (when the page holds anything below its
//     header), an empty line and the new group line, and with a subgroup an empty line and
//     the new subgroup line. Subtotal lines only when a column is totalled; totals count
//     in summary only too.
//   - The end: the last subgroup's and group's subtotals, then "*** Total ***" and the grand
//     totals when a column is totalled. No form feed after the last line.
//   - Page breaks: when a line is due and the page already holds its lines per page, a form
//     feed goes out straight after the last line's CR LF, then the next page's header. So a
//     record's continuation lines may go on below the next header. A page always takes one
//     line below its header, so a page too short for its header still moves on.
#pragma once

#include "services/dos/dos.h"
#include "services/print/print_service.h"
#include "services/report/report_definition.h"
#include "services/table/table.h"

// Prints the listing; `definition` as parse_report makes it (its numbers in their ranges).
// False when one of its expressions does not compile against the table: `failure` then
// holds 13 (invalid data), the definition's path and the message ("KESLIST.FRM:14: unknown
// field TITEL"), and nothing has been printed. A failing printer is reported by the print
// service itself.
bool report_form(const ReportDefinition& definition, Table& table, PrintService& print,
                 const Dos& dos, Failure& failure);
