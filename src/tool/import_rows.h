// The rows of a file to import, CSV or JSON, read as a stream (a file of any size costs
// only a row in memory; the file itself is mapped): CSV's header row names the columns;
// JSON is an array of objects whose keys name them. JSON is told by a file name ending in
// .json or a text starting with '['.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

struct Cell {
  enum Kind { missing, null, string, number, boolean, other } kind = missing;
  std::string text;  // string: the text; number: as written; boolean: "true" or "false"
};

struct ImportRow {
  long line = 0;            // where the row starts in the file
  std::vector<Cell> cells;  // one per column known so far
};

class ImportFile {
 public:
  // Maps the file. Throws ToolError (bad usage) when it cannot be read.
  explicit ImportFile(std::string path);
  ~ImportFile();
  ImportFile(const ImportFile&) = delete;
  ImportFile& operator=(const ImportFile&) = delete;

  // Reads the file from its start: `column` for each column as it is first met (CSV: the
  // header; JSON: a key no object before had), then `row` for each row, in order. Throws
  // ToolError (bad usage) where the file is neither CSV nor JSON.
  void read(const std::function<void(const std::string& name)>& column,
            const std::function<void(const ImportRow& row)>& row) const;

 private:
  std::string path_;
  std::string_view text_;
  void* map_ = nullptr;
  size_t length_ = 0;
  bool json_ = false;
};

}  // namespace tool
