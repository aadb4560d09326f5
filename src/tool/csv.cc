#include "tool/csv.h"

namespace tool {

void append_csv_cell(std::string& out, std::string_view cell) {
  bool quoted = !cell.empty() && (cell.front() == ' ' || cell.front() == '\t');
  for (size_t i = 0; i < cell.size() && !quoted; ++i) {
    const char c = cell[i];
    quoted = c == ',' || c == '"' || c == '\r' || c == '\n';
  }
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

}  // namespace tool
