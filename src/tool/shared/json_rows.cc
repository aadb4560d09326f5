#include "tool/shared/json_rows.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <nlohmann/json.hpp>

#include "tool/shared/column_names.h"
#include "tool/shared/import_source.h"
#include "tool/shared/tool.h"

namespace tool {
namespace {

// Deeper than this a value holds no cell of a row.
constexpr int kDeepest = 64;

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
    // CR, LF and CRLF each end a line; a column is a character.
    if (c == '\n' || c == '\r') {
      if (c == '\r' || !after_cr) ++next.line;
      next.column = 1;
      after_cr = c == '\r';
      return;
    }
    after_cr = false;
    if ((c & 0xC0) != 0x80) ++next.column;
  }
};

// A number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool json_number(std::string_view t) {
  size_t i = 0;
  const auto digits = [&] {
    const size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < t.size() && t[i] == '.' && (++i, !digits())) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// The source as the JSON parser takes it, a byte at a time, with the places of what it
// took. Of a string longer than `limit` characters the parser gets only the start (then
// its closing quote); a number too large for a double it gets as 0, `replaced` holding it.
class JsonBytes {
 public:
  JsonBytes(ImportFile::Source& source) : source_(source) {}
  bool ended() {
    if (!have_) have_ = load();
    return !have_;
  }
  const char& byte() const { return current_; }
  void advance() { have_ = false; }

  JsonPlaces places;
  size_t limit = kLongestCell;  // of the string to come, in characters
  bool cut = false;             // the last string was cut
  std::string replaced;         // the last number as written, where 0 went for it

 private:
  bool raw(unsigned char& c) {
    if (piece_.empty()) piece_ = source_.next();
    if (piece_.empty()) return false;
    c = static_cast<unsigned char>(piece_.front());
    piece_.remove_prefix(1);
    return true;
  }

  bool load() {
    if (pending_at_ < pending_.size()) {
      current_ = pending_[pending_at_++];
      return true;
    }
    unsigned char c = 0;
    for (;;) {
      if (stashed_) {
        c = stash_;
        stashed_ = false;
      } else if (!raw(c)) {
        return false;
      }
      const auto before = places.state;
      if (!filter(c)) continue;
      current_ = static_cast<char>(c);
      if (before != JsonPlaces::bare && places.state == JsonPlaces::bare) bare_token();
      return true;
    }
  }

  // Takes a byte; false when the parser is not to get it (the rest of a cut string).
  bool filter(unsigned char c) {
    const auto state = places.state;
    if (state == JsonPlaces::in_string && !skipping_ && c != '"' && boundary(c)) {
      if (chars_ == limit) {
        skipping_ = true;
        cut = true;
      } else {
        ++chars_;
      }
    }
    escapes(c, state == JsonPlaces::in_string || state == JsonPlaces::escaped);
    places.take(c);
    if (state != JsonPlaces::in_string && state != JsonPlaces::escaped &&
        places.state == JsonPlaces::in_string) {
      chars_ = 0;
      cut = false;
    }
    if (!skipping_) return true;
    if (places.state != JsonPlaces::between) return false;
    skipping_ = false;  // its closing quote
    return true;
  }

  // Whether a byte of a string starts a character of it: not within a UTF-8 sequence nor
  // an escape, nor the escape that ends a pair of surrogates.
  bool boundary(unsigned char c) const {
    return (c & 0xC0) != 0x80 && !escape_ && digits_ == 0 && !(pair_ && c == '\\');
  }
  void escapes(unsigned char c, bool in_string) {
    if (!in_string) {
      escape_ = pair_ = false;
      digits_ = 0;
      return;
    }
    if (digits_ > 0) {
      const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      hex_ = hex_ << 4 | (v & 0xF);
      if (--digits_ == 0) pair_ = !second_ && hex_ >= 0xD800 && hex_ <= 0xDBFF;
    } else if (escape_) {
      escape_ = false;
      second_ = pair_;
      if (c == 'u') {
        digits_ = 4;
        hex_ = 0;
      } else {
        pair_ = false;
      }
    } else if (c == '\\') {
      escape_ = true;
    } else {
      pair_ = false;
    }
  }

  // The rest of a number or literal whose first byte is `current_`, read whole (it is
  // short) to see whether a double holds it. The byte after it is taken only when the
  // parser asks for it, so that a fault in the token is placed where the token starts.
  void bare_token() {
    std::string text(1, current_);
    unsigned char c = 0;
    while (raw(c)) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '{' || c == '[' || c == '}' ||
          c == ']' || c == ',' || c == ':' || c == '"') {
        stash_ = c;
        stashed_ = true;
        break;
      }
      filter(c);
      text += static_cast<char>(c);
      if (text.size() > kLongestCell)
        throw located_error(
            source_.name, places.value,
            "a number of more than " + std::to_string(kLongestCell) + " characters");
    }
    pending_ = text;
    if (json_number(text) && !std::isfinite(std::strtod(text.c_str(), nullptr))) {
      replaced = text;
      pending_ = "0";
    }
    current_ = pending_[0];
    pending_at_ = 1;
  }

  ImportFile::Source& source_;
  std::string_view piece_;
  char current_ = 0;
  bool have_ = false;
  std::string pending_;  // taken, not yet given
  size_t pending_at_ = 0;
  unsigned char stash_ = 0;  // read, not yet taken
  bool stashed_ = false;
  size_t chars_ = 0;  // of the string in hand
  bool skipping_ = false;
  bool escape_ = false, pair_ = false, second_ = false;
  int digits_ = 0;
  unsigned hex_ = 0;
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
  JsonRows(const std::string& name, JsonBytes& bytes, const ColumnSink& column, const RowSink& row,
           bool one_object)
      : name_(name),
        bytes_(bytes),
        places_(bytes.places),
        column_(column),
        row_(row),
        depth_(one_object ? 1 : 0) {}

  bool null() override { return value({Cell::null, "", false}); }
  bool boolean(bool v) override { return value({Cell::boolean, v ? "true" : "false", false}); }
  bool number_integer(number_integer_t v) override { return number(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(std::to_string(v)); }
  bool number_float(number_float_t, const string_t& text) override { return number(text); }
  bool string(string_t& v) override { return value({Cell::string, std::move(v), bytes_.cut}); }
  bool binary(binary_t&) override { return value({Cell::other, "binary data", false}); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) not_an_array();
    if (depth_ == 1) {
      current_.at = places_.opened;
      current_.cells.assign(keys_.size(), Cell{});
      current_.places.assign(keys_.size(), current_.at);
      current_.faults.clear();
      seen_.assign(keys_.size(), false);
    } else if (depth_ == 2) {
      value({Cell::other, "an object", false}, places_.opened);
    }
    deeper();
    return true;
  }
  bool end_object() override {
    if (--depth_ == 1) row_(current_);
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1) throw located_error(name_, places_.opened, "not an object");
    if (depth_ == 2) value({Cell::other, "an array", false}, places_.opened);
    deeper();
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
      if (bytes_.cut) {  // no column has a name that long
        column_(name, places_.value);
        throw located_error(
            name_, places_.value,
            "a column name of more than " + std::to_string(kLongestCell) + " characters");
      }
      const size_t limit = column_(name, places_.value);
      keys_.push_back(key);
      limits_.push_back(limit);
      current_.cells.resize(keys_.size());
      current_.places.resize(keys_.size(), current_.at);
      seen_.resize(keys_.size(), false);
    }
    if (seen_[c])
      current_.faults.emplace_back(
          places_.value, "column \"" + quoted_input(name) + "\" given twice in one object");
    seen_[c] = true;
    key_ = c;
    bytes_.limit = limits_[c];
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    throw located_error(name_, places_.token.line > 0 ? places_.token : places_.last,
                        parse_message(e.what()));
  }

 private:
  bool number(std::string text) {
    if (!bytes_.replaced.empty()) text = std::move(bytes_.replaced);
    bytes_.replaced.clear();
    return value({Cell::number, std::move(text), false});
  }
  bool value(Cell cell) { return value(std::move(cell), places_.value); }
  bool value(Cell cell, Position at) {
    if (depth_ == 0) not_an_array();
    if (depth_ == 1) throw located_error(name_, at, "not an object");
    if (depth_ == 2) {
      current_.cells[key_] = std::move(cell);
      current_.places[key_] = at;
      bytes_.limit = kLongestCell;
    }
    return true;
  }
  void deeper() {
    if (++depth_ > kDeepest)
      throw located_error(name_, places_.opened,
                          "values nested more than " + std::to_string(kDeepest) + " deep");
  }
  [[noreturn]] void not_an_array() {
    throw located_error(name_, places_.value, "not an array of tapes");
  }

  const std::string& name_;
  JsonBytes& bytes_;
  const JsonPlaces& places_;
  const ColumnSink& column_;
  const RowSink& row_;
  std::vector<std::string> keys_;  // each column's key (column_key)
  std::vector<size_t> limits_;     // each column's
  std::vector<bool> seen_;         // the columns the object in hand has named
  ImportRow current_;
  size_t key_ = 0;
  int depth_;
};

}  // namespace

void read_json_rows(ImportFile::Source& source, bool one_object, const ColumnSink& column,
                    const RowSink& row) {
  JsonBytes bytes(source);
  JsonRows rows(source.name, bytes, column, row, one_object);
  nlohmann::json::sax_parse(JsonIterator{&bytes}, JsonIterator{}, &rows);
}

}  // namespace tool
