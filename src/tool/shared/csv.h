// CSV as RFC 4180 has it: cells separated by commas, rows ended by CRLF, a cell that
// holds a comma, a quote, a line break or a leading blank written in quotes with its
// quotes doubled. (Reading is csv_rows.h's.)
#pragma once

#include <string>
#include <string_view>

namespace tool {

// Appends one cell (without the separator).
void append_csv_cell(std::string& out, std::string_view cell);

}  // namespace tool
