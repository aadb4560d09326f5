// The rows of a workbook to import (.xlsx, as spreadsheets save it): its first sheet,
// read with libzip from the file as it stands and with expat as a stream, so a sheet of
// any size costs a row in memory (its shared strings are kept on disk, xlsx_strings.h).
// The first row with a value names the columns; a cell left empty is an empty text, a
// text cell (shared or inline) a string, a number cell a number, TRUE and FALSE booleans;
// an error value or a formula is no value for a field. Rows with no value are passed
// over. Every message names the place as FILE:ROW:COLUMN with the sheet's own row number
// and column letters ("t.xlsx:12:C"). A file that changes while it is read, is no
// workbook, or holds a value right of the header's columns is an error (bad usage).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tool/shared/import_rows.h"

namespace tool {

// The name of a workbook: it ends in ".xlsx", in any case.
bool is_xlsx(std::string_view file_name);

// Reads the workbook open at `fd` (a regular file, left open), named `name` in
// messages, as a row source gives its rows (import_rows.h): `column` for each column of
// the header, then `row` for each row, each text kept to what its column keeps. `delimiter`
// must be 0 (it is CSV's).
void read_xlsx(int fd, const std::string& name, char delimiter, const ColumnSink& column,
               const RowSink& row);

}  // namespace tool
