#include "tool/shared/import_rows.h"

#include <csv.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>

#include "tool/shared/column_names.h"
#include "tool/shared/tool.h"
#include "tool/shared/xlsx_rows.h"

namespace tool {

using Column = std::function<void(const std::string&, Position)>;
using Row = std::function<void(const ImportRow&)>;

// The file's bytes, read in pieces: the first can be looked at before it is taken.
struct ImportFile::Source {
  std::string name;
  int fd = -1;
  bool regular = false;
  off_t size = 0;  // a regular file's size when opened
  std::vector<char> buffer = std::vector<char>(size_t{1} << 20);
  std::string_view pending;  // looked at, not yet taken
  bool started = false;
  off_t total = 0;

  std::string_view peek() {
    if (!started) {
      started = true;
      pending = fill();
    }
    return pending;
  }
  // The next piece; empty at the end.
  std::string_view next() {
    peek();
    if (!pending.empty()) return std::exchange(pending, {});
    return fill();
  }

 private:
  std::string_view fill() {
    ssize_t n = 0;
    do n = ::read(fd, buffer.data(), buffer.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) throw ToolError(kBadUsage, name + ": " + std::strerror(errno));
    total += n;
    if (n == 0) check_whole();
    return {buffer.data(), static_cast<size_t>(n)};
  }
  // Another program cutting the file short (or adding to it) while it is read leaves a
  // text that is neither the old nor the new: nothing of it is taken.
  void check_whole() const {
    if (!regular) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size == size && total == size) return;
    throw ToolError(kBadUsage, name + ": changed while it was read (" + std::to_string(size) +
                                   " bytes when opened, " + std::to_string(total) + " read, " +
                                   std::to_string(st.st_size) + " now): nothing written");
  }
};

namespace {

// Moves `at` past byte c: CR, LF and CRLF each end a line; a column is a character.
void step(Position& at, bool& after_cr, unsigned char c) {
  if (c == '\n' || c == '\r') {
    if (c == '\r' || !after_cr) ++at.line;
    at.column = 1;
    after_cr = c == '\r';
    return;
  }
  after_cr = false;
  if ((c & 0xC0) != 0x80) ++at.column;
}

// The place of byte `offset` of a text that starts at `start`.
Position place_in(std::string_view text, Position start, size_t offset) {
  bool after_cr = false;
  for (size_t i = 0; i < offset && i < text.size(); ++i)
    step(start, after_cr, static_cast<unsigned char>(text[i]));
  return start;
}

// Where in a CSV row's text the cell that holds byte `offset` starts.
size_t start_of_cell_at(std::string_view text, char delimiter, size_t offset) {
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '"')
      quoted = !quoted;
    else if (!quoted && text[i] == delimiter)
      start = i + 1;
  }
  return start;
}

// Where cell n of a CSV row's text starts.
size_t start_of_cell(std::string_view text, char delimiter, size_t n) {
  bool quoted = false;
  for (size_t i = 0; i < text.size() && n > 0; ++i) {
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && text[i] == delimiter && --n == 0) {
      return i + 1;
    }
  }
  return n == 0 ? 0 : text.size();
}

// Of comma, semicolon and tab, the one the header row holds most of (a comma when none).
char header_delimiter(std::string_view text) {
  const char candidates[] = {',', ';', '\t'};
  size_t counts[3] = {};
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    for (size_t k = 0; k < 3; ++k) counts[k] += c == candidates[k];
  }
  size_t best = 0;
  for (size_t k = 1; k < 3; ++k)
    if (counts[k] > counts[best]) best = k;
  return candidates[best];
}

// libcsv's callbacks, one row at a time, fed a line (or the part of one a piece holds)
// at a time, so that the row's text is at hand for its cells' places. Called at every
// unquoted CR and LF (an empty line too). The cells of a row are kept for the next one,
// their text overwritten, so a row costs no allocation once the first has been read.
struct CsvReader {
  const std::string& name;
  const Column& column;
  const Row& row;
  char delimiter;
  ImportRow current;
  size_t used = 0;  // the cells of `current` that belong to the row being read
  size_t columns = 0;
  bool header_done = false;
  bool has_text = false;
  std::string text;  // the row being read, as written
  Position row_at{1, 1};
  long line = 1;  // where the next piece starts
  bool after_cr = false;
  csv_parser parser{};

  CsvReader(const std::string& n, const Column& c, const Row& r, char d)
      : name(n), column(c), row(r), delimiter(d) {
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0)
      throw ToolError(kBadUsage, "out of memory");
    csv_set_space_func(&parser, no_space);
    csv_set_delim(&parser, static_cast<unsigned char>(d));
    current.delimiter = d;
  }
  ~CsvReader() { csv_free(&parser); }
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // Blanks are part of a cell: nothing is trimmed.
  static int no_space(unsigned char) { return 0; }

  // A piece that ends at a line break or where the file's piece ends.
  void feed(std::string_view piece) {
    if (text.empty()) row_at = {line, 1};
    const size_t base = text.size();
    text.append(piece);
    const size_t parsed = csv_parse(&parser, piece.data(), piece.size(), on_cell, on_row, this);
    if (parsed != piece.size()) fault(base + parsed);
    const char end = piece.back();
    if (end == '\r' || (end == '\n' && !(after_cr && piece.size() == 1))) ++line;
    after_cr = end == '\r';
  }
  void finish() {
    if (csv_fini(&parser, on_cell, on_row, this) != 0) {
      const size_t start = start_of_cell_at(text, delimiter, text.size());
      throw located_error(name, place_in(text, row_at, start),
                          "the quote that opens this cell is never closed");
    }
    if (!header_done) throw ToolError(kBadUsage, name + ": no header row");
  }

  [[noreturn]] void fault(size_t offset) const {
    const size_t start = start_of_cell_at(text, delimiter, offset);
    const bool quoted = start < text.size() && text[start] == '"';
    throw located_error(name, place_in(text, row_at, offset),
                        quoted ? "text after the closing quote of a quoted cell (a quote "
                                 "within one is written twice)"
                               : "a quote within a cell that does not start with one (a "
                                 "cell that holds quotes is written in quotes, each of "
                                 "its quotes twice)");
  }

  static void on_cell(void* cell, size_t size, void* data) {
    auto& r = *static_cast<CsvReader*>(data);
    if (size > 0) r.has_text = true;
    if (r.used == r.current.cells.size()) r.current.cells.emplace_back();
    Cell& c = r.current.cells[r.used++];
    c.kind = Cell::string;
    c.text.assign(static_cast<const char*>(cell), size);
  }
  static void on_row(int, void* data) {
    auto& r = *static_cast<CsvReader*>(data);
    if (r.has_text || r.used > 1) {
      // A row of as many cells as the last keeps them all; only a shorter one drops some.
      if (r.current.cells.size() > r.used) r.current.cells.resize(r.used);
      r.current.at = r.row_at;
      r.current.text = r.text;
      r.take();
    }
    r.used = 0;
    r.has_text = false;
    r.text.clear();
  }
  void take() {
    if (!header_done) {
      header_done = true;
      columns = current.cells.size();
      for (size_t c = 0; c < columns; ++c) column(current.cells[c].text, current.where(c));
      return;
    }
    if (current.cells.size() != columns) {
      throw located_error(name, current.at,
                          std::to_string(current.cells.size()) + " cells, the header has " +
                              std::to_string(columns));
    }
    row(current);
  }
};

void read_csv(ImportFile::Source& source, char delimiter, const Column& column, const Row& row) {
  std::string_view first = source.peek();
  if (first.substr(0, 3) == "\xEF\xBB\xBF") {
    source.next();
    first.remove_prefix(3);
  } else {
    first = source.next();
  }
  CsvReader reader(source.name, column, row, delimiter != 0 ? delimiter : header_delimiter(first));
  for (std::string_view piece = first; !piece.empty(); piece = source.next()) {
    while (!piece.empty()) {
      // Up to the first line break, LF or CR.
      const char* data = piece.data();
      const auto* lf = static_cast<const char*>(std::memchr(data, '\n', piece.size()));
      const size_t until = lf == nullptr ? piece.size() : static_cast<size_t>(lf - data);
      const auto* cr = static_cast<const char*>(std::memchr(data, '\r', until));
      size_t n = cr != nullptr ? static_cast<size_t>(cr - data) : until;
      n += n < piece.size() ? 1 : 0;
      reader.feed(piece.substr(0, n));
      piece.remove_prefix(n);
    }
  }
  reader.finish();
}

// Where the JSON parser is in the text, as the bytes go by: only strings need watching
// (the parser checks the rest).
struct JsonPlaces {
  Position next{1, 1};  // of the byte to come
  Position last;        // of the byte taken last
  Position value;       // where the last string, number or literal began
  Position opened;      // where the last object or array began
  Position token;       // where the last token of any kind began
  enum { between, in_string, escaped, bare } state = between;
  bool after_cr = false;

  void take(unsigned char c) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    const bool mark = c == '{' || c == '[' || c == '}' || c == ']' || c == ',' || c == ':';
    if (state == in_string) {
      if (c == '\\') state = escaped;
      if (c == '"') state = between;
    } else if (state == escaped) {
      state = in_string;
    } else {
      if (state == bare && (blank || mark || c == '"')) state = between;
      if (state == between && c == '"') {
        state = in_string;
        value = token = next;
      } else if (state == between && mark) {
        token = next;
        if (c == '{' || c == '[') opened = next;
      } else if (state == between && !blank) {
        state = bare;
        value = token = next;
      }
    }
    last = next;
    step(next, after_cr, c);
  }
};

// The source as the JSON parser takes it: a byte at a time.
class JsonBytes {
 public:
  explicit JsonBytes(ImportFile::Source& source) : source_(source) {}
  bool ended() {
    if (piece_.empty()) piece_ = source_.next();
    return piece_.empty();
  }
  const char& byte() const { return piece_.front(); }
  void advance() {
    places.take(static_cast<unsigned char>(piece_.front()));
    piece_.remove_prefix(1);
  }
  JsonPlaces places;

 private:
  ImportFile::Source& source_;
  std::string_view piece_;
};

struct JsonIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;
  JsonBytes* bytes = nullptr;  // none: the end
  const char& operator*() const { return bytes->byte(); }
  JsonIterator& operator++() {
    bytes->advance();
    return *this;
  }
  bool at_end() const { return bytes == nullptr || bytes->ended(); }
  bool operator==(const JsonIterator& other) const { return at_end() == other.at_end(); }
  bool operator!=(const JsonIterator& other) const { return !(*this == other); }
};

// The parser's message without its own place ("[json...] parse error at line 1, column 5:").
std::string parse_message(const std::string& what) {
  const size_t column = what.find("column ");
  const size_t colon = column == std::string::npos ? column : what.find(": ", column);
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

// The parser's events, one object of the array at a time.
class JsonRows : public nlohmann::json_sax<nlohmann::json> {
 public:
  JsonRows(const std::string& name, const JsonPlaces& places, const Column& column, const Row& row,
           bool one_object)
      : name_(name), places_(places), column_(column), row_(row), depth_(one_object ? 1 : 0) {}

  bool null() override { return value({Cell::null, ""}); }
  bool boolean(bool v) override { return value({Cell::boolean, v ? "true" : "false"}); }
  bool number_integer(number_integer_t v) override {
    return value({Cell::number, std::to_string(v)});
  }
  bool number_unsigned(number_unsigned_t v) override {
    return value({Cell::number, std::to_string(v)});
  }
  bool number_float(number_float_t, const string_t& text) override {
    return value({Cell::number, text});
  }
  bool string(string_t& v) override { return value({Cell::string, std::move(v)}); }
  bool binary(binary_t&) override { return value({Cell::other, "binary data"}); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) not_an_array();
    if (depth_ == 1) {
      current_.at = places_.opened;
      current_.cells.assign(keys_.size(), Cell{});
      current_.places.assign(keys_.size(), current_.at);
      current_.faults.clear();
      seen_.assign(keys_.size(), false);
    } else if (depth_ == 2) {
      value({Cell::other, "an object"}, places_.opened);
    }
    ++depth_;
    return true;
  }
  bool end_object() override {
    if (--depth_ == 1) row_(current_);
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1) throw located_error(name_, places_.opened, "not an object");
    if (depth_ == 2) value({Cell::other, "an array"}, places_.opened);
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ != 2) return true;
    const std::string key = column_key(name);
    size_t c = 0;
    while (c < keys_.size() && keys_[c] != key) ++c;
    if (c == keys_.size()) {
      column_(name, places_.value);
      keys_.push_back(key);
      current_.cells.resize(keys_.size());
      current_.places.resize(keys_.size(), current_.at);
      seen_.resize(keys_.size(), false);
    }
    if (seen_[c])
      current_.faults.emplace_back(places_.value,
                                   "column \"" + name + "\" given twice in one object");
    seen_[c] = true;
    key_ = c;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    throw located_error(name_, places_.token.line > 0 ? places_.token : places_.last,
                        parse_message(e.what()));
  }

 private:
  bool value(Cell cell) { return value(std::move(cell), places_.value); }
  bool value(Cell cell, Position at) {
    if (depth_ == 0) not_an_array();
    if (depth_ == 1) throw located_error(name_, at, "not an object");
    if (depth_ == 2) {
      current_.cells[key_] = std::move(cell);
      current_.places[key_] = at;
    }
    return true;
  }
  [[noreturn]] void not_an_array() {
    throw located_error(name_, places_.value, "not an array of tapes");
  }

  const std::string& name_;
  const JsonPlaces& places_;
  const Column& column_;
  const Row& row_;
  std::vector<std::string> keys_;  // each column's key (column_key)
  std::vector<bool> seen_;         // the columns the object in hand has named
  ImportRow current_;
  size_t key_ = 0;
  int depth_;
};

}  // namespace

std::string column_text(Position at) {
  if (!at.lettered) return std::to_string(at.column);
  std::string letters;
  for (long c = at.column; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters;
}

std::string located(const std::string& file, Position at, std::string_view what) {
  if (at.line <= 0) return file + ": " + std::string(what);
  return file + ":" + std::to_string(at.line) + ":" + column_text(at) + ": " + std::string(what);
}

ToolError located_error(const std::string& file, Position at, std::string_view what) {
  ToolError error(kBadUsage, located(file, at, what));
  error.located = at.line > 0;
  return error;
}

Position ImportRow::where(size_t c) const {
  if (c < places.size()) return places[c];
  if (!text.empty()) return place_in(text, at, start_of_cell(text, delimiter, c));
  return at;
}

ImportFile::ImportFile(std::string path, char delimiter, bool one_object)
    : name_(path == "-" ? "(standard input)" : path),
      delimiter_(delimiter),
      one_object_(one_object),
      source_(new Source) {
  source_->name = name_;
  if (path == "-") {
    source_->fd = STDIN_FILENO;
  } else {
    source_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source_->fd < 0) {
      const int err = errno;
      delete source_;
      throw ToolError(kBadUsage, name_ + ": " + std::strerror(err));
    }
  }
  struct stat st {};
  if (fstat(source_->fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (source_->fd != STDIN_FILENO) ::close(source_->fd);
    delete source_;
    throw ToolError(kBadUsage, name_ + ": not a file");
  }
  source_->regular = S_ISREG(st.st_mode);
  source_->size = st.st_size;
}

ImportFile::~ImportFile() {
  if (source_->fd != STDIN_FILENO) ::close(source_->fd);
  delete source_;
}

void ImportFile::read(const Column& column, const Row& row) {
  if (is_xlsx(name_)) return read_xlsx(source_->fd, name_, delimiter_, column, row);
  std::string_view first = source_->peek();
  const size_t start = first.find_first_not_of(" \t\r\n");
  const bool json = one_object_ ||
                    (name_.size() >= 5 && name_.compare(name_.size() - 5, 5, ".json") == 0) ||
                    (start != std::string_view::npos && first[start] == '[');
  if (!json) return read_csv(*source_, delimiter_, column, row);
  JsonBytes bytes(*source_);
  JsonRows rows(name_, bytes.places, column, row, one_object_);
  nlohmann::json::sax_parse(JsonIterator{&bytes}, JsonIterator{}, &rows);
}

}  // namespace tool
