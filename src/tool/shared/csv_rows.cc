#include "tool/shared/csv_rows.h"

#include <array>
#include <cstring>

#include "tool/shared/import_source.h"
#include "tool/shared/tool.h"

namespace tool {
namespace {

// The characters (ASCII bytes and UTF-8's lead bytes) in a run of bytes.
size_t characters(const char* p, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) count += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
  return count;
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

// The reader, a state for each place a byte can stand in, fed the file's pieces as they
// come: a cell may run over from one piece to the next. The cells of a row are kept for
// the next one, their text overwritten, so a row costs no allocation once the first has
// been read.
class CsvRows {
 public:
  CsvRows(const std::string& name, char delimiter, const ColumnSink& column, const RowSink& row)
      : name_(name), delimiter_(delimiter), column_(column), row_(row) {
    for (unsigned char c : {static_cast<unsigned char>(delimiter), static_cast<unsigned char>('"'),
                            static_cast<unsigned char>('\r'), static_cast<unsigned char>('\n')})
      special_[c] = true;
  }

  void feed(const char* p, const char* end) {
    while (p < end) {
      switch (state_) {
        case State::row_start:
          if (*p == '\r' || *p == '\n') {  // an empty line
            line_break(*p++);
            continue;
          }
          row_at_ = at_;
          used_ = 0;
          has_text_ = false;
          begin_cell();
          continue;
        case State::cell_start:
          if (*p == '"') {
            step(1);
            ++p;
            state_ = State::quoted;
          } else {
            state_ = State::unquoted;
          }
          continue;
        case State::unquoted: {
          const char* q = p;
          while (q < end && !special_[static_cast<unsigned char>(*q)]) ++q;
          take(p, q);
          p = q;
          if (p == end) return;
          if (*p == '"')
            fault(
                "a quote within a cell that does not start with one (a cell that holds quotes "
                "is written in quotes, each of its quotes twice)");
          end_of_cell(*p++);
          continue;
        }
        case State::quoted: {
          const char* q = p;
          while (q < end && *q != '"' && *q != '\r' && *q != '\n') ++q;
          take(p, q);
          p = q;
          if (p == end) return;
          if (*p == '"') {
            step(1);
            state_ = State::after_quote;
          } else {  // a line break within quotes is part of the cell
            keep(p, p + 1, 1);
            line_break(*p);
          }
          ++p;
          continue;
        }
        case State::after_quote:
          if (*p == '"') {  // a quote written twice: one quote
            take(p, p + 1);
            ++p;
            state_ = State::quoted;
            continue;
          }
          if (*p != delimiter_ && *p != '\r' && *p != '\n')
            fault(
                "text after the closing quote of a quoted cell (a quote within one is written "
                "twice)");
          end_of_cell(*p++);
          continue;
      }
    }
  }

  void finish() {
    if (state_ == State::quoted)
      throw located_error(name_, cell_at_, "the quote that opens this cell is never closed");
    if (state_ != State::row_start) {
      end_cell(false);
      end_row();
    }
    if (!header_done_) throw ToolError(kBadUsage, name_ + ": no header row");
  }

 private:
  enum class State { row_start, cell_start, unquoted, quoted, after_quote };

  [[noreturn]] void fault(const char* what) const { throw located_error(name_, at_, what); }

  // The place moves on by `n` characters, none a line break.
  void step(size_t n) {
    at_.column += static_cast<long>(n);
    after_cr_ = false;
  }
  // CR, LF and CRLF each end a line.
  void line_break(char c) {
    if (c == '\r' || !after_cr_) ++at_.line;
    at_.column = 1;
    after_cr_ = c == '\r';
  }

  // A delimiter or a line break after a cell.
  void end_of_cell(char c) {
    if (c == delimiter_) {
      step(1);
      end_cell(true);
      begin_cell();
      return;
    }
    end_cell(false);
    end_row();
    line_break(c);
    state_ = State::row_start;
  }

  void begin_cell() {
    const size_t c = used_++;
    cell_at_ = at_;
    state_ = State::cell_start;
    cell_chars_ = 0;
    if (!header_done_) {
      cell_ = &heading_;
      limit_ = kLongestCell;
    } else if (c < columns_) {
      cell_ = &current_.cells[c];
      current_.places[c] = at_;
      limit_ = limits_[c];
    } else {
      cell_ = nullptr;  // a cell too many: counted, not kept
      return;
    }
    cell_->text.clear();
    cell_->cut = false;
  }

  // The text of the cell in hand, [p, end): no line breaks but within quotes.
  void take(const char* p, const char* end) {
    if (p == end) return;
    const size_t n = characters(p, static_cast<size_t>(end - p));
    step(n);
    keep(p, end, n);
  }
  void keep(const char* p, const char* end, size_t n) {
    has_text_ = true;
    if (cell_ == nullptr || cell_->cut) return;
    if (cell_chars_ + n <= limit_) {
      cell_->text.append(p, end);
      cell_chars_ += n;
      return;
    }
    // Only the characters the column keeps; the rest is passed over.
    const char* q = p;
    for (; q < end; ++q) {
      if ((static_cast<unsigned char>(*q) & 0xC0) == 0x80) continue;
      if (cell_chars_ == limit_) break;
      ++cell_chars_;
    }
    cell_->text.append(p, q);
    cell_->cut = true;
    if (!header_done_) {  // no column has a name that long
      column_(heading_.text, cell_at_);
      throw located_error(
          name_, cell_at_,
          "a column name of more than " + std::to_string(kLongestCell) + " characters");
    }
  }

  void end_cell(bool by_delimiter) {
    // A header row of one empty cell is an empty line.
    if (!header_done_ && (by_delimiter || used_ > 1 || has_text_))
      limits_.push_back(column_(heading_.text, cell_at_));
  }

  void end_row() {
    if (!has_text_ && used_ <= 1) return;
    if (!header_done_) {
      header_done_ = true;
      columns_ = limits_.size();
      current_.cells.assign(columns_, Cell{Cell::string, "", false});
      current_.places.assign(columns_, Position{});
      return;
    }
    if (used_ != columns_)
      throw located_error(
          name_, row_at_,
          std::to_string(used_) + " cells, the header has " + std::to_string(columns_));
    current_.at = row_at_;
    row_(current_);
  }

  const std::string& name_;
  const char delimiter_;
  const ColumnSink& column_;
  const RowSink& row_;
  std::array<bool, 256> special_{};  // the bytes that end a run of unquoted text

  State state_ = State::row_start;
  Position at_{1, 1};  // of the byte to come
  bool after_cr_ = false;
  Position row_at_, cell_at_;
  size_t used_ = 0;        // the cells of the row begun so far
  bool has_text_ = false;  // some cell of the row has text
  Cell* cell_ = nullptr;   // the cell in hand, or none to keep
  size_t cell_chars_ = 0, limit_ = 0;

  bool header_done_ = false;
  Cell heading_;                // the header's cell in hand
  std::vector<size_t> limits_;  // each column's
  size_t columns_ = 0;
  ImportRow current_;
};

}  // namespace

void read_csv_rows(ImportFile::Source& source, char delimiter, const ColumnSink& column,
                   const RowSink& row) {
  // The start of the file, up to the end of its header row (or a megabyte of it), however
  // it comes in pieces (a pipe's first may be short): its delimiter is told from the whole
  // header, and a byte order mark is passed over.
  std::string head;
  bool quoted = false, ended = false, whole = false;
  while (!ended && head.size() < (size_t{1} << 20)) {
    const std::string_view piece = source.next();
    if (piece.empty()) {
      whole = true;
      break;
    }
    const size_t from = head.size();
    head.append(piece);
    for (size_t i = from; i < head.size() && !ended; ++i) {
      if (head[i] == '"') quoted = !quoted;
      ended = !quoted && (head[i] == '\n' || head[i] == '\r');
    }
  }
  std::string_view start = head;
  if (start.substr(0, 3) == "\xEF\xBB\xBF") start.remove_prefix(3);
  CsvRows reader(source.name, delimiter != 0 ? delimiter : header_delimiter(start), column, row);
  reader.feed(start.data(), start.data() + start.size());
  if (!whole)
    for (std::string_view piece = source.next(); !piece.empty(); piece = source.next())
      reader.feed(piece.data(), piece.data() + piece.size());
  reader.finish();
}

}  // namespace tool
