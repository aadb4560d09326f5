// The rows of a file to import, CSV or JSON, as cells by column: CSV's header row names
// the columns; JSON is an array of objects whose keys name them. JSON is told by a file
// name ending in .json or a text starting with '['.
#pragma once

#include <string>
#include <vector>

namespace tool {

struct Cell {
  enum Kind { missing, null, string, number, boolean, other } kind = missing;
  std::string text;  // text: the text; number: as written; boolean: "true" or "false"
};

struct ImportRow {
  long line = 0;            // where the row starts in the file
  std::vector<Cell> cells;  // one per column
};

struct ImportFile {
  std::vector<std::string> columns;  // as written in the file
  std::vector<ImportRow> rows;
};

// Throws ToolError (bad usage) when the file cannot be read or is neither CSV nor JSON.
ImportFile read_import_file(const std::string& path);

}  // namespace tool
