// The report service: REPORT FORM ... TO PRINT, a paged listing of every record of the open
// table in its current order, laid out by a report definition (labels/report_definition.h).
//
// Start here: `load_report` reads the definition, `report_form` compiles its expressions
// against the table (nothing is printed when one does not compile) and prints. The printer
// echo is on while it prints and as it was afterwards; console is the caller's.
//
// What goes to the printer, byte for byte (every "line" is the left margin in blanks, the
// line's text, CR LF, and counts towards the page):
//   - before page 1: CR LF and a form feed (12); that line end counts towards no page;
//   - page header: "Page No." and the number in 6 places; the date MM/DD/YY, read afresh for
//     each page; when the right margin is less than the page width, the title lines, each
//     after (page width - left margin - right margin - length) / 2 blanks (none when that is
//     negative), a part longer than page width - right margin broken at its last blank that
//     fits (or cut there when it has none); an empty line; the column headings, one line per
//     ";" part, each part cut or padded to its column (numeric columns right-aligned), one
//     blank between columns; two empty lines;
//   - detail (unless summary only): one line per record, every column in its width, one blank
//     between columns. Numbers are right-aligned with the column's decimals, asterisks over the
//     width when too wide. Character values lose their trailing blanks; one that is still
//     longer than its column goes on in the column on the following lines: it is broken at
//     every ";" in it (the ";" is not printed), and a part still too long at its last blank
//     that fits, else cut at the width; continuation lines start without blanks. A value
//     that fits its column prints whole, ";" included. Every continuation
//     line counts, so a record's lines may be split by a page break. Double spacing puts an
//     empty line after each record's detail (none when summary only);
//   - groups: "** heading value" and "* heading value" (the value as it is: character values
//     with their blanks, numbers in the fewest digits that show them, up to 4 decimals),
//     "* Subsubtotal *" and "** Subtotal **" each with a line of totals when a column is
//     totalled, a new page when asked (only when the page has lines below its header), one
//     empty line before each new group line and before a new subgroup line after it; values
//     are compared exactly, byte for byte;
//   - the end: the last subgroup's and group's subtotals, then "*** Total ***" and the grand
//     totals when a column is totalled. No form feed after the last line.
//   - page breaks: when a line is due and the page already holds `lines per page` lines, a form
//     feed goes out right after the previous line's CR LF, then the next page's header. A page
//     always takes one line below its header, so a page too short for its header still moves on.
#pragma once

#include "labels/print_service.h"
#include "labels/report_definition.h"
#include "services/dos.h"
#include "services/table.h"

// Prints the listing. False when an expression of the definition does not compile against
// the table: `failure` then holds 13 (invalid data), the definition's path and the message
// ("KESLIST.FRM:14: unknown field TITEL"), and nothing has been printed. A printer that
// fails is reported by the print service itself.
bool report_form(const ReportDefinition& definition, Table& table, PrintService& print,
                 const Dos& dos, Failure& failure);
