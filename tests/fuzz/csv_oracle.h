// A CSV text read two ways: by the import's reader (in pieces of a given size, from a file)
// and by libcsv in its strict mode, the reader import had before (rows ended by CR, LF and
// CRLF, empty ones passed over, every row of the first row's number of cells). The two
// must agree, row for row and fault for fault.
#pragma once

#include <csv.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tool/shared/csv_rows.h"
#include "tool/shared/import_source.h"

namespace csv_oracle {

struct Read {
  bool fault = false;
  std::vector<std::vector<std::string>> rows;  // the header first; none after a fault
  bool operator==(const Read& o) const { return fault == o.fault && rows == o.rows; }
};

// By the import's reader, the text written to `path` first (`delimiter` 0: told from the
// header).
inline Read import_rows(const std::string& path, const std::string& text, size_t piece,
                        char delimiter = ',') {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  tool::ImportFile::Source source;
  source.name = path;
  source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  source.regular = true;
  source.size = static_cast<off_t>(text.size());
  source.piece_size = piece;
  Read read;
  read.rows.emplace_back();
  try {
    tool::read_csv_rows(
        source, delimiter,
        [&](const std::string& name, tool::Position) {
          read.rows[0].push_back(name);
          return tool::kLongestCell;
        },
        [&](const tool::ImportRow& row) {
          std::vector<std::string> cells;
          for (const tool::Cell& c : row.cells) cells.push_back(c.text);
          read.rows.push_back(cells);
        });
  } catch (const tool::ToolError&) {
    read.fault = true;
  }
  ::close(source.fd);
  if (read.fault) read.rows.clear();
  return read;
}

struct Cells {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> cells;
  bool text = false;
  static void cell(void* data, size_t size, void* self) {
    auto& o = *static_cast<Cells*>(self);
    o.cells.emplace_back(static_cast<const char*>(data), size);
    o.text = o.text || size > 0;
  }
  static void row(int, void* self) {
    auto& o = *static_cast<Cells*>(self);
    if (o.text || o.cells.size() > 1) o.rows.push_back(o.cells);
    o.cells.clear();
    o.text = false;
  }
  static int no_space(unsigned char) { return 0; }
};

// By libcsv, after a byte order mark at the start (which import passes over). A cell is
// cut where import cuts it, past 254 characters; a column name that long is a fault.
inline Read libcsv_rows(std::string text) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  csv_parser p{};
  csv_init(&p, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL);
  csv_set_space_func(&p, Cells::no_space);
  Cells o;
  Read read;
  read.fault =
      csv_parse(&p, text.data(), text.size(), Cells::cell, Cells::row, &o) != text.size() ||
      csv_fini(&p, Cells::cell, Cells::row, &o) != 0 || o.rows.empty();
  csv_free(&p);
  for (auto& r : o.rows) {
    read.fault = read.fault || r.size() != o.rows[0].size();
    for (std::string& c : r) {
      size_t chars = 0, i = 0;
      for (; i < c.size(); ++i) {
        if ((static_cast<unsigned char>(c[i]) & 0xC0) == 0x80) continue;
        if (chars++ == tool::kLongestCell) break;
      }
      if (i == c.size()) continue;
      c.resize(i);
      read.fault = read.fault || &r == &o.rows[0];
    }
  }
  if (!read.fault) read.rows = o.rows;
  return read;
}

}  // namespace csv_oracle
