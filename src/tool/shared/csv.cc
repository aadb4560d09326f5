#include "tool/shared/csv.h"

#include <array>

namespace tool {
namespace {

// The bytes that make a cell quoted wherever they stand.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special{};
  for (unsigned char c : {',', '"', '\r', '\n'}) special[c] = true;
  return special;
}();

}  // namespace

void append_csv_cell(std::string& out, std::string_view cell) {
  bool quoted = !cell.empty() && (cell.front() == ' ' || cell.front() == '\t');
  for (size_t i = 0; i < cell.size() && !quoted; ++i)
    quoted = kSpecial[static_cast<unsigned char>(cell[i])];
  if (!quoted) {
    out += cell;
    return;
  }
  out += '"';
  for (size_t from = 0;;) {
    const size_t quote = cell.find('"', from);
    if (quote == std::string_view::npos) {
      out += cell.substr(from);
      break;
    }
    out += cell.substr(from, quote + 1 - from);
    out += '"';
    from = quote + 1;
  }
  out += '"';
}

}  // namespace tool
