/*
 * Maps a CSV or JSON file into memory and hands it on as column names and rows. The constructor
 * opens the file and picks the format; read() then runs libcsv or the JSON parser over the mapped
 * text, with CsvReader or JsonRows turning parser events into calls of `column` and `row`. One
 * ImportRow is reused from row to row, so a receiver must copy what it wants to keep. CSV columns
 * come before the first row, JSON columns as their keys first appear.
 */
#include "tool/import_rows.h"

#include <csv.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "tool/tool.h"

namespace tool {
namespace {

using Column = std::function<void(const std::string&)>;
using Row = std::function<void(const ImportRow&)>;

// libcsv's callbacks, one row at a time. Called at every unquoted CR and LF (an empty line
// too), so lines are counted exactly. The cells of a row are kept for the next one, their
// text overwritten, so a row costs no allocation once the first has been read.
struct CsvReader {
  const std::string& path;
  const Column& column;
  const Row& row;
  ImportRow current;
  size_t used = 0;  // the cells of `current` that belong to the row being read
  size_t columns = 0;
  bool header_done = false;
  bool has_text = false;
  long line = 1;  // where the next row starts
  bool after_cr = false;

  static void on_cell(void* cell, size_t size, void* data) {
    auto& r = *static_cast<CsvReader*>(data);
    if (size > 0) r.has_text = true;
    if (r.used == r.current.cells.size()) r.current.cells.emplace_back();
    Cell& c = r.current.cells[r.used++];
    c.kind = Cell::string;
    c.text.assign(static_cast<const char*>(cell), size);
  }
  static void on_row(int end, void* data) {
    auto& r = *static_cast<CsvReader*>(data);
    const bool crlf_half = r.after_cr && end == '\n' && r.used == 0;
    r.after_cr = end == '\r';
    long breaks = crlf_half || end == -1 ? 0 : 1;
    for (size_t c = 0; c < r.used; ++c) {
      const std::string& text = r.current.cells[c].text;
      // Most cells hold no line break: memchr tells so quickest.
      if (std::memchr(text.data(), '\n', text.size()) != nullptr)
        breaks += std::count(text.begin(), text.end(), '\n');
    }
    r.current.line = r.line;
    r.line += breaks;
    // An empty line has no cells and is dropped, as is a lone empty cell; a row of just commas has
    // several cells and is kept.
    if (r.has_text || r.used > 1) {
      // A row of as many cells as the last keeps them all; only a shorter one drops some.
      if (r.current.cells.size() > r.used) r.current.cells.resize(r.used);
      r.take();
    }
    r.used = 0;
    r.has_text = false;
  }
  void take() {
    if (!header_done) {
      header_done = true;
      columns = current.cells.size();
      for (const Cell& cell : current.cells) column(cell.text);
      return;
    }
    if (current.cells.size() != columns) {
      throw ToolError(kBadUsage, path + ":" + std::to_string(current.line) + ": " +
                                     std::to_string(current.cells.size()) +
                                     " cells, the header has " + std::to_string(columns));
    }
    row(current);
  }
};

// Blanks are part of a cell: nothing is trimmed.
int no_space(unsigned char) { return 0; }

void read_csv(const std::string& path, std::string_view text, const Column& column,
              const Row& row) {
  // Otherwise the mark would become part of the first column's name.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  csv_parser parser;
  // Strict mode makes a stray quote an error, STRICT_FINI does so for a quote still open at the
  // end, and REPALL_NL reports empty lines as rows, which the line count relies on.
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0)
    throw ToolError(kBadUsage, "out of memory");
  csv_set_space_func(&parser, no_space);
  CsvReader reader{path, column, row, {}, 0, 0, false, false, 1, false};
  struct Free {
    csv_parser* p;
    ~Free() { csv_free(p); }
  } free_parser{&parser};
  const size_t parsed =
      csv_parse(&parser, text.data(), text.size(), CsvReader::on_cell, CsvReader::on_row, &reader);
  // csv_fini delivers a last row that has no line end, so it runs only once the whole text has
  // parsed.
  if (parsed != text.size() ||
      csv_fini(&parser, CsvReader::on_cell, CsvReader::on_row, &reader) != 0) {
    long line = 1;
    for (size_t i = 0; i < std::min(parsed, text.size()); ++i) line += text[i] == '\n';
    throw ToolError(kBadUsage, path + ": line " + std::to_string(line) + ": " +
                                   csv_strerror(csv_error(&parser)));
  }
  if (!reader.header_done) throw ToolError(kBadUsage, path + ": no header row");
}

// The line each element of the top-level array starts on, for the messages, as the text
// goes by. Only strings and nesting need watching: the parser checks the rest.
class ElementLines {
 public:
  explicit ElementLines(std::string_view text) : text_(text) {}
  // The line of the next element.
  long next() {
    for (; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '\n') ++line_;
      if (in_string_) {
        if (c == '\\')
          ++at_;
        else if (c == '"')
          in_string_ = false;
        continue;
      }
      if (depth_ == 1 && expecting_ && c != ' ' && c != '\t' && c != '\r' && c != '\n' &&
          c != ']') {
        expecting_ = false;
        return line_;
      }
      if (c == '"') {
        in_string_ = true;
      } else if (c == '[' || c == '{') {
        if (++depth_ == 1) expecting_ = true;
      } else if (c == ']' || c == '}') {
        --depth_;
      } else if (c == ',' && depth_ == 1) {
        expecting_ = true;
      }
    }
    return line_;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
  long line_ = 1;
  int depth_ = 0;
  bool in_string_ = false;
  bool expecting_ = false;
};

// The parser's events, one object of the array at a time.
class JsonRows : public nlohmann::json_sax<nlohmann::json> {
 public:
  JsonRows(const std::string& path, std::string_view text, const Column& column, const Row& row)
      : path_(path), lines_(text), column_(column), row_(row) {}

  bool null() override { return value({Cell::null, ""}); }
  bool boolean(bool v) override { return value({Cell::boolean, v ? "true" : "false"}); }
  bool number_integer(number_integer_t v) override {
    return value({Cell::number, std::to_string(v)});
  }
  bool number_unsigned(number_unsigned_t v) override {
    return value({Cell::number, std::to_string(v)});
  }
  // Takes the number as written in the file, not the parsed double, so its digits are handed on
  // unrounded.
  bool number_float(number_float_t, const string_t& text) override {
    return value({Cell::number, text});
  }
  bool string(string_t& v) override { return value({Cell::string, std::move(v)}); }
  bool binary(binary_t&) override { return value({Cell::other, "binary data"}); }
  // depth_ is 0 outside the array, 1 between its elements and 2 inside a tape's object, where a
  // nested object stands as one cell of kind `other`.
  bool start_object(std::size_t) override {
    if (depth_ == 0) not_an_array();
    if (depth_ == 1) {
      current_.line = lines_.next();
      // Clears what the last object left, so a key missing from this one keeps a default Cell.
      current_.cells.assign(columns_.size(), Cell{});
    } else if (depth_ == 2) {
      value({Cell::other, "an object"});
    }
    ++depth_;
    return true;
  }
  bool end_object() override {
    if (--depth_ == 1) row_(current_);
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1) {
      const long line = lines_.next();
      throw ToolError(kBadUsage, path_ + ":" + std::to_string(line) + ": not an object");
    }
    if (depth_ == 2) value({Cell::other, "an array"});
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ != 2) return true;
    size_t c = 0;
    while (c < columns_.size() && columns_[c] != name) ++c;
    // A key not seen before is announced before its value arrives; rows already handed on were
    // shorter. A key repeated within an object finds the same column, and its later value wins.
    if (c == columns_.size()) {
      column_(name);
      columns_.push_back(name);
      current_.cells.resize(columns_.size());
    }
    key_ = c;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    throw ToolError(kBadUsage, path_ + ": " + e.what());
  }

 private:
  bool value(Cell cell) {
    if (depth_ == 0) not_an_array();
    if (depth_ == 1) {
      const long line = lines_.next();
      throw ToolError(kBadUsage, path_ + ":" + std::to_string(line) + ": not an object");
    }
    // Deeper values are dropped: the object or array round them already fills the cell.
    if (depth_ == 2) current_.cells[key_] = std::move(cell);
    return true;
  }
  [[noreturn]] void not_an_array() {
    throw ToolError(kBadUsage, path_ + ": not an array of tapes");
  }

  const std::string& path_;
  ElementLines lines_;
  const Column& column_;
  const Row& row_;
  std::vector<std::string> columns_;
  ImportRow current_;
  size_t key_ = 0;
  int depth_ = 0;
};

}  // namespace

ImportFile::ImportFile(std::string path) : path_(std::move(path)) {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ToolError(kBadUsage, path_ + ": " + std::strerror(errno));
  struct stat st {};
  // A constructor that throws does not get its destructor run, so each failure from here on closes
  // the descriptor itself.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw ToolError(kBadUsage, path_ + ": not a file");
  }
  length_ = static_cast<size_t>(st.st_size);
  // mmap refuses a length of 0, so an empty file keeps an empty text and no mapping.
  if (length_ > 0) {
    map_ = mmap(nullptr, length_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map_ == MAP_FAILED) {
      const int err = errno;
      ::close(fd);
      throw ToolError(kBadUsage, path_ + ": " + std::strerror(err));
    }
    text_ = std::string_view(static_cast<const char*>(map_), length_);
  }
  ::close(fd);
  // The name or the first character that is not blank decides: a file not named .json is still
  // JSON if it starts with '['.
  const size_t first = text_.find_first_not_of(" \t\r\n");
  json_ = (path_.size() >= 5 && path_.compare(path_.size() - 5, 5, ".json") == 0) ||
          (first != std::string_view::npos && text_[first] == '[');
}

ImportFile::~ImportFile() {
  if (map_ != nullptr) munmap(map_, length_);
}

void ImportFile::read(const Column& column, const Row& row) const {
  if (!json_) return read_csv(path_, text_, column, row);
  JsonRows rows(path_, text_, column, row);
  // The result needs no check: the handlers either return true or throw.
  nlohmann::json::sax_parse(text_.begin(), text_.end(), &rows);
}

}  // namespace tool
