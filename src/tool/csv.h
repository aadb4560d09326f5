// CSV as RFC 4180 has it: cells separated by commas, rows ended by CRLF, a cell that
// holds a comma, a quote, a line break or a leading blank written in quotes with its
// quotes doubled. Reading goes through libcsv in its strict mode, blanks kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool {

// Appends one cell (without the separator).
void append_csv_cell(std::string& out, std::string_view cell);

struct CsvRow {
  long line = 0;  // the line of the file the row starts on, from 1
  std::vector<std::string> cells;
};

// Every row of a CSV text (a UTF-8 byte-order mark before it is passed over). Empty rows
// are dropped. On malformed text, `error` says where and why.
std::vector<CsvRow> read_csv(std::string_view text, std::string& error);

}  // namespace tool
