// The rows of a file to import, CSV or JSON (or a workbook, xlsx_rows.h), read as a stream in
// pieces: a file of any size costs a row in memory, and a cell no more than its column takes (the
// rest of it is passed over, the cell marked as cut). CSV's header row names the columns; JSON is
// an array of objects whose keys name them. JSON is told by a file name ending in .json or a text
// starting with '['. The file "-" is standard input. A file that changes while it is read (cut
// short by another program) is an error, as is any fault of its form; every message names the place
// as FILE:LINE:COLUMN, lines and columns (characters) from 1.
//
// A row source (csv_rows.h, json_rows.h) reads the bytes of an ImportFile::Source and
// gives: `column` once for each column as it is first met, in order, before any row that
// has it, keeping each of that column's cells to as many characters as `column` returns;
// then `row` for each row in order, a cell and its place for every column met so far (and
// the row's own faults, such as a column named twice). A fault of the file's form is thrown
// as located_error. ImportFile::read runs the source on a thread of its own: it touches
// its Source and the two sinks alone, and the rows it gives are copied before it goes on.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/shared/tool.h"

namespace tool {

struct Position {
  long line = 0;  // 0: not known
  long column = 0;
  bool lettered = false;  // a sheet's place: its row, and its column in letters (A, AA)
};

// The column as messages give it: "3", or a sheet's "C".
std::string column_text(Position at);
// "FILE:LINE:COLUMN: what".
std::string located(const std::string& file, Position at, std::string_view what);
// A ToolError (bad usage) with that message.
ToolError located_error(const std::string& file, Position at, std::string_view what);

// The most characters of a column's name, and of a cell of one field, a row source keeps:
// the widest field a table can have.
constexpr size_t kLongestCell = 254;

struct Cell {
  enum Kind { missing, null, string, number, boolean, other } kind = missing;
  std::string text;  // string: the text; number: as written; boolean: "true" or "false"
  bool cut = false;  // longer than its column keeps: `text` is the start of it
};

struct ImportRow {
  Position at;              // where the row starts
  std::vector<Cell> cells;  // one per column known so far
  // What the reader found wrong with the row itself (a JSON object naming a column twice).
  std::vector<std::pair<Position, std::string>> faults;
  // Where each cell starts (the row's start for a cell the row does not have).
  std::vector<Position> places;
  Position where(size_t c) const { return c < places.size() ? places[c] : at; }
};

// What a row source gives its columns and rows to (see above).
using ColumnSink = std::function<size_t(const std::string& name, Position at)>;
using RowSink = std::function<void(const ImportRow& row)>;

// Input text quoted in a message: at most 40 characters of it, cut with "…".
std::string quoted_input(std::string_view text);

class ImportFile {
 public:
  // Opens the file (or takes standard input for "-"). `delimiter` separates CSV cells; 0
  // takes the one the header row uses most of comma, semicolon and tab. `one_object`: the
  // text is a single JSON object, one row. Throws ToolError (bad usage) when it cannot.
  ImportFile(std::string path, char delimiter, bool one_object = false);
  ~ImportFile();
  ImportFile(const ImportFile&) = delete;
  ImportFile& operator=(const ImportFile&) = delete;

  // The file's name in messages.
  const std::string& name() const { return name_; }

  // Reads the file from its start, once: `column` for each column as it is first met
  // (CSV: the header; JSON: a key no object before had, compared without case and
  // blanks), then `row` for each row, in order. Throws ToolError (bad usage) where the
  // file is neither CSV nor JSON, or changed while it was read.
  void read(const ColumnSink& column, const RowSink& row);

  // The bytes, in pieces as they are read.
  struct Source;

 private:
  std::string name_;
  char delimiter_;
  bool one_object_;
  Source* source_;
};

}  // namespace tool
