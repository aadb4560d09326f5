// CSV's rows (RFC 4180, as csv.h writes them) from a file to import: the first row that
// is not empty names the columns, every row after it has a cell for each. Rows end at CR,
// LF or CRLF outside quotes; empty lines are passed over; blanks are part of a cell. A
// quote within a cell that does not start with one, text after a closing quote, a quote
// never closed and a row of another number of cells are faults of the file's form.
#pragma once

#include <string>

#include "tool/shared/import_rows.h"

namespace tool {

// `delimiter` 0: the one of comma, semicolon and tab the header row holds most of.
void read_csv_rows(ImportFile::Source& source, char delimiter, const ColumnSink& column,
                   const RowSink& row);

}  // namespace tool
