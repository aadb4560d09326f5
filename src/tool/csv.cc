#include "tool/csv.h"

#include <csv.h>

#include <algorithm>

namespace tool {

void append_csv_cell(std::string& out, std::string_view cell) {
  const bool quoted = cell.find_first_of(",\"\r\n") != std::string_view::npos ||
                      (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t'));
  if (!quoted) {
    out += cell;
    return;
  }
  out += '"';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

namespace {

struct Reader {
  std::vector<CsvRow> rows;
  CsvRow row;
  long line = 1;  // where the next row starts
  bool row_has_text = false;
  bool after_cr = false;  // the last row ended at a carriage return

  static void on_cell(void* cell, size_t size, void* data) {
    auto& r = *static_cast<Reader*>(data);
    std::string text(static_cast<const char*>(cell), size);
    if (!text.empty()) r.row_has_text = true;
    r.row.cells.push_back(std::move(text));
  }
  // Called at every unquoted CR and LF (an empty line too) and at the end of the text.
  static void on_row(int end, void* data) {
    auto& r = *static_cast<Reader*>(data);
    const bool crlf_half = r.after_cr && end == '\n' && r.row.cells.empty();
    r.after_cr = end == '\r';
    long breaks = crlf_half || end == -1 ? 0 : 1;
    for (const std::string& cell : r.row.cells)
      for (char c : cell) breaks += c == '\n';
    r.row.line = r.line;
    r.line += breaks;
    if (r.row_has_text || r.row.cells.size() > 1) r.rows.push_back(std::move(r.row));
    r.row.cells.clear();
    r.row = CsvRow{};
    r.row_has_text = false;
  }
};

// Blanks are part of a cell: nothing is trimmed.
int no_space(unsigned char) { return 0; }

}  // namespace

std::vector<CsvRow> read_csv(std::string_view text, std::string& error) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) {
    error = "out of memory";
    return {};
  }
  csv_set_space_func(&parser, no_space);
  Reader reader;
  const size_t parsed =
      csv_parse(&parser, text.data(), text.size(), Reader::on_cell, Reader::on_row, &reader);
  if (parsed != text.size() || csv_fini(&parser, Reader::on_cell, Reader::on_row, &reader) != 0) {
    long line = 1;
    for (size_t i = 0; i < std::min(parsed, text.size()); ++i) line += text[i] == '\n';
    error = "line " + std::to_string(line) + ": " + csv_strerror(csv_error(&parser));
    csv_free(&parser);
    return {};
  }
  csv_free(&parser);
  return std::move(reader.rows);
}

}  // namespace tool
