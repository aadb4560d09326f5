// The workbook export --format xlsx writes: one sheet, "Tapes", of every tape of `records`
// in that order, written with libxlsxwriter. Each field's text is a text cell, so a
// spreadsheet turns none of it into a number, a date or a formula ("007", "1e3", "01/02",
// "=SUM(A1)" stay as they are); a numeric field is a number cell where the number, put
// back into the field, gives its very bytes (else its text). The header row is bold,
// frozen and filtered; each column is as wide as its longest text.
//
// libxlsxwriter writes to a file name: the workbook is made in a private folder of ours
// in the temporary folder ($TMPDIR, else /tmp), with the library's own temporary files,
// then copied through `out` in pieces (so the output keeps the tool's rules: a regular
// file written beside and renamed over, a stream written as one) and the folder removed.
// The rows are written as they come (the library's constant-memory mode): memory stays
// bounded by a row.
#pragma once

#include <string>
#include <vector>

#include "services/table/table.h"

namespace tool {

class Output;

// The most tapes a sheet holds under its header row.
inline constexpr long kXlsxMostTapes = 1048575;

// `names`: each field's column name, then DELETED's when `deleted` (the column of the
// deletion mark, "*" or empty). Throws ToolError on a catalogue too large for a sheet, or
// when the workbook cannot be made.
void export_xlsx(Table& table, const std::vector<long>& records,
                 const std::vector<std::string>& names, bool deleted, Output& out);

}  // namespace tool
