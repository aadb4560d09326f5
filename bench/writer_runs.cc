#include "writer_runs.h"

#include <csv.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "tool/shared/csv.h"
#include "tool/shared/json_text.h"
#include "tool/shared/records.h"
#include "tool/shared/tool.h"

namespace bench {
namespace {

// The cells of a run of records, kept in one buffer: row r's cells are
// [ends[r * fields + f - 1], ends[r * fields + f]).
struct Cells {
  int fields = 0;
  long rows = 0;
  std::vector<std::string> names;
  std::string text;
  std::vector<size_t> ends;
  std::string_view cell(long row, int field) const {
    const size_t i =
        static_cast<size_t>(row) * static_cast<size_t>(fields) + static_cast<size_t>(field);
    const size_t from = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(from, ends[i] - from);
  }
};

Cells read_cells(const std::string& folder, long max_rows) {
  tool::Catalogue catalogue(tool::Place{folder, ""}, UseMode::read_shared);
  Table& table = catalogue.table();
  const tool::TextCodec code_page(table.language_driver());
  Cells c;
  c.fields = table.field_count();
  for (int f = 0; f < c.fields; ++f) c.names.push_back(table.field_spec(f).name);
  c.rows = std::min(max_rows, table.reccount());
  std::string cell;
  for (long n = 1; n <= c.rows; ++n)
    for (int f = 0; f < c.fields; ++f) {
      cell.clear();
      tool::field_text_of(table, n, f, code_page, cell);
      c.text += cell;
      c.ends.push_back(c.text.size());
    }
  return c;
}

// The better of two runs, so that neither writer pays alone for the heap's first growth.
template <typename Write>
double timed(Write write) {
  double best = 0;
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    write();
    const double t =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = i == 0 ? t : std::min(best, t);
  }
  return best;
}

// Each writer appends into one string, cleared once a block of rows is made, as export
// writes its blocks out.
constexpr long kBlockRows = 4096;

// Every row's cells, each written by `cell` (out, text), joined by commas.
template <typename Cell>
void csv_rows(const Cells& c, size_t& bytes, Cell cell) {
  std::string out;
  for (long r = 0; r < c.rows; ++r) {
    for (int f = 0; f < c.fields; ++f) {
      if (f > 0) out += ',';
      cell(out, c.cell(r, f));
    }
    out += "\r\n";
    if (r % kBlockRows == kBlockRows - 1) bytes += std::exchange(out, {}).size();
  }
  bytes += out.size();
}

void csv_library_cell(std::string& out, std::string_view cell) {
  const size_t at = out.size();
  out.resize(at + cell.size() * 2 + 2);
  out.resize(at + csv_write(out.data() + at, cell.size() * 2 + 2, cell.data(), cell.size()));
}

// Export's rows of JSON, each string written by `string` (out, text).
template <typename String>
void json_rows(const Cells& c, size_t& bytes, String string) {
  std::vector<std::string> keys;
  for (const std::string& name : c.names) {
    std::string key;
    string(key, name);
    key += ':';
    keys.push_back(std::move(key));
  }
  std::string out;
  for (long r = 0; r < c.rows; ++r) {
    out += r == 0 ? "\n{" : ",\n{";
    for (int f = 0; f < c.fields; ++f) {
      if (f > 0) out += ',';
      out += keys[static_cast<size_t>(f)];
      string(out, c.cell(r, f));
    }
    out += '}';
    if (r % kBlockRows == kBlockRows - 1) bytes += std::exchange(out, {}).size();
  }
  bytes += out.size();
}

// The library as a program would use it: an object of the row, dumped.
void json_library_rows(const Cells& c, size_t& bytes) {
  std::string out;
  for (long r = 0; r < c.rows; ++r) {
    nlohmann::ordered_json row;
    for (int f = 0; f < c.fields; ++f)
      row[c.names[static_cast<size_t>(f)]] = std::string(c.cell(r, f));
    out += r == 0 ? "\n" : ",\n";
    out += row.dump();
    if (r % kBlockRows == kBlockRows - 1) bytes += std::exchange(out, {}).size();
  }
  bytes += out.size();
}

}  // namespace

WriterTimes run_writers(const std::string& folder, long max_rows) {
  const Cells cells = read_cells(folder, max_rows);
  WriterTimes t;
  t.rows = cells.rows;
  // The bytes each made, so that no writer's work can be left out by the compiler.
  size_t made[5] = {};
  t.csv_hand = timed([&] { csv_rows(cells, made[0], tool::append_csv_cell); });
  t.csv_library = timed([&] { csv_rows(cells, made[1], csv_library_cell); });
  t.json_hand = timed([&] { json_rows(cells, made[2], tool::append_json_string); });
  const double rows = timed([&] { json_library_rows(cells, made[3]); });
  // The library for the strings alone, the rest written as export writes it.
  const double strings = timed([&] {
    json_rows(cells, made[4],
              [](std::string& out, std::string_view text) { out += nlohmann::json(text).dump(); });
  });
  t.json_library = std::min(rows, strings);
  t.json_library_way = rows < strings ? "an object a row, dumped" : "each string dumped";
  for (size_t m : made)
    if (m == 0 && cells.rows > 0) throw std::runtime_error("a writer wrote nothing");
  return t;
}

}  // namespace bench
