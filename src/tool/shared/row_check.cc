#include "tool/shared/row_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/basics.h"
#include "common/byte_scan.h"
#include "layout/tape_layout.h"
#include "tool/shared/column_names.h"
#include "tool/shared/records.h"
#include "tool/shared/tool.h"

namespace tool {
namespace {

// What a column stands for besides a field.
enum : int { kDeleted = -1, kBothSides = -2, kSideOne = -3, kSideTwo = -4 };

// The characters a column of songs keeps for each song it holds: a field's, and room for
// the separator and blanks around it.
constexpr size_t kSongRoom = kLongestCell + 2;

// A number as the field stores it: right-aligned with the field's decimals.
bool number_bytes(const FieldSpec& spec, std::string_view text, std::string& out,
                  std::string& why) {
  const StoredNumber n = stored_number(text);
  if (n.blank) {
    out.assign(static_cast<size_t>(spec.width), ' ');
    return true;
  }
  // The text in quotes, put together a piece at a time (a joined temporary trips a false
  // alarm of the optimiser's overlap check).
  const auto quoted = [&](std::string_view what) {
    why = '"';
    why += quoted_input(text);
    why += what;
  };
  if (!n.valid) {
    // A number too large (or too small) for a double is a number all the same.
    double value = 0;
    const char* end = n.text.data() + n.text.size();
    const auto read = std::from_chars(n.text.data() + (n.text.front() == '+' ? 1 : 0), end, value);
    if (read.ec == std::errc::result_out_of_range && read.ptr == end)
      quoted("\" does not fit in " + std::to_string(spec.width) + " characters");
    else
      quoted("\" is not a number");
    return false;
  }
  // A whole number of a few digits, as most are, is written without going through a
  // double: the same bytes "%*.*f" gives.
  const std::string_view digits = n.text;
  if (!digits.empty() && digits.size() <= 15 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const size_t lead = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    const size_t length =
        digits.size() - lead + (spec.decimals > 0 ? static_cast<size_t>(spec.decimals) + 1 : 0);
    if (length <= static_cast<size_t>(spec.width)) {
      out.assign(static_cast<size_t>(spec.width) - length, ' ');
      out.append(digits.substr(lead));
      if (spec.decimals > 0) {
        out += '.';
        out.append(static_cast<size_t>(spec.decimals), '0');
      }
      return true;
    }
  }
  // A negative zero is zero, however it is written ("-0", "-0.0", JSON's -0 read as 0).
  const double value = std::strtod(std::string(n.text).c_str(), nullptr) + 0.0;
  if (spec.decimals == 0 && value != std::floor(value)) {
    quoted("\" is not a whole number");
    return false;
  }
  char buffer[64];
  const int length =
      std::snprintf(buffer, sizeof buffer, "%*.*f", spec.width, spec.decimals, value);
  if (length < 0 || length > spec.width || !std::isfinite(value)) {
    quoted("\" does not fit in " + std::to_string(spec.width) + " characters");
    return false;
  }
  out.assign(buffer, static_cast<size_t>(length));
  return true;
}

// Whether a text is of printable ASCII alone (as most are).
bool printable_ascii(std::string_view text) {
  for (size_t i = printable_ascii_prefix(text); i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b >= 0x7F) return false;
  }
  return true;
}

// The first control character in a text (a line break breaks the printed labels' boxes
// and the table's form), as words; nullptr when there is none.
const char* control_in(std::string_view text) {
  size_t i = printable_ascii_prefix(text);
  for (; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b != 0x7F && b != 0xC2) continue;
    if (b == '\n' || b == '\r') return "a line break";
    if (b == '\t') return "a tab";
    if (b == 0) return "a NUL";
    if (b == 0x1B) return "an ESC";
    if (b != 0xC2) return "a control character";
    // U+0080 to U+009F, the second set of control characters.
    if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return "a control character";
  }
  return nullptr;
}

// A name as a shell word: in single quotes unless it needs none.
std::string shell_word(std::string_view name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
  if (plain) return std::string(name);
  std::string word = "'";
  for (char c : quoted_input(name)) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

bool has_value(const Cell& cell) {
  return cell.kind != Cell::missing && cell.kind != Cell::null &&
         !(cell.kind == Cell::string && cell.text.empty());
}

}  // namespace

// The scratch a row's cells are checked in, kept from one row to the next.
struct RowCheck::Scratch {
  std::string bytes;
  TextCodec::Encoded encoded;
  std::string why;
  Cell song{Cell::string, ""};
};

namespace {

// The key of the --songs column; refused when it names one of the table's columns (its
// cells would be taken as songs, and the field left blank).
std::string songs_key(const Table& table, const std::string& songs) {
  if (songs.empty()) return "";
  const ColumnMeaning meaning = column_meaning(table, songs);
  if (meaning.kind != ColumnMeaning::unknown || ascii_upper(songs) == kDeletedColumn)
    throw ToolError(kBadUsage,
                    "--songs " + songs + ": " +
                        (meaning.kind == ColumnMeaning::a_field
                             ? "the column of " + table.field_spec(meaning.field).name
                             : std::string("a column of the table")) +
                        ", not one of songs (--songs names the file's column that holds both "
                        "sides' songs)");
  return column_key(songs);
}

}  // namespace

RowCheck::RowCheck(const Table& table, std::string file, std::string songs)
    : table_(table),
      file_(std::move(file)),
      songs_(songs_key(table, songs)),
      code_page_(table.language_driver()),
      record_length_(table.record_length()),
      filled_by_(static_cast<size_t>(table.field_count())),
      scratch_(new Scratch) {
  size_t offset = 1;
  for (int f = 0; f < table.field_count(); ++f) {
    offsets_.push_back(offset);
    offset += static_cast<size_t>(table.field_spec(f).width);
  }
  for (std::string_view song : tapes::songs) {
    song_fields_.push_back(table.field(song));
    song_specs_.push_back(&table.field_spec(song_fields_.back()));
  }
}

RowCheck::~RowCheck() { delete scratch_; }

size_t RowCheck::column(const std::string& name, Position at) {
  const auto fills = [&](int field) {
    if (field < 0) return;
    std::string& by = filled_by_[static_cast<size_t>(field)];
    if (!by.empty()) {
      const std::string& spec = table_.field_spec(field).name;
      if (column_key(by) == column_key(name))
        throw located_error(file_, at, "column \"" + quoted_input(name) + "\" given twice");
      throw located_error(file_, at,
                          "column \"" + quoted_input(name) + "\" fills " + spec +
                              ", which column \"" + quoted_input(by) + "\" fills too");
    }
    by = name;
  };
  const auto sides = [&](size_t first, size_t count) {
    for (size_t s = first; s < first + count; ++s) fills(song_fields_[s]);
  };
  if (!songs_.empty() && column_key(name) == songs_) {
    songs_seen_ = true;
    sides(0, 20);
    columns_.push_back(kBothSides);
    specs_.push_back(nullptr);
    return 20 * kSongRoom;
  }
  const ColumnMeaning meaning = column_meaning(table_, name);
  switch (meaning.kind) {
    case ColumnMeaning::a_field:
      fills(meaning.field);
      columns_.push_back(meaning.field);
      specs_.push_back(&table_.field_spec(meaning.field));
      return kLongestCell;
    case ColumnMeaning::side_one:
    case ColumnMeaning::side_two:
      sides(meaning.kind == ColumnMeaning::side_one ? 0 : 10, 10);
      columns_.push_back(meaning.kind == ColumnMeaning::side_one ? kSideOne : kSideTwo);
      specs_.push_back(nullptr);
      return 10 * kSongRoom;
    case ColumnMeaning::unknown:
      break;
  }
  if (ascii_upper(name) == kDeletedColumn) {
    for (int c : columns_)
      if (c == kDeleted)
        throw located_error(file_, at, "column \"" + quoted_input(name) + "\" given twice");
    columns_.push_back(kDeleted);
    specs_.push_back(nullptr);
    return kLongestCell;
  }
  std::string what = "unknown column \"" + quoted_input(name) + "\"; the columns known are " +
                     known_columns(table_) + (songs_.empty() ? "" : ", and the --songs column");
  const std::string key = column_key(name);
  if (songs_.empty() &&
      (key.find("song") != std::string::npos || key.find("track") != std::string::npos))
    what += "; a column of songs is named with --songs: --songs " + shell_word(name);
  for (const auto& [c, words] : {std::pair<char, const char*>{';', "';'"}, {'\t', "tab"}})
    if (name.find(c) != std::string::npos)
      what += std::string("; the header holds ") + (c == ';' ? "semicolons" : "tabs") +
              ": for a file separated by them, --delimiter " + words;
  throw located_error(file_, at, what);
}

void RowCheck::finish() const {
  if (!songs_.empty() && !songs_seen_)
    throw ToolError(kBadUsage, file_ + ": --songs: no column of that name");
}

namespace {

// Checks a cell and writes its bytes at `field` (which holds blanks); a refusal leaves
// the field as it is. `at` gives the cell's place, found only for a note.
template <class Where>
void check_cell(const FieldSpec& spec, const Cell& cell, const TextCodec& code_page,
                Checked& checked, std::string& scratch_bytes, TextCodec::Encoded& encoded,
                std::string& why, char* field, const Where& at) {
  std::string_view bytes;
  const auto refuse = [&](std::string what) {
    checked.refusals.push_back({at(), spec.name + ": " + what});
  };
  if (cell.cut) {
    refuse("more than " + std::to_string(kLongestCell) + " characters, the field holds " +
           std::to_string(spec.width));
    return;
  }
  if (cell.kind == Cell::other || (cell.kind == Cell::boolean && spec.type != 'L')) {
    refuse(cell.text + " is no value for this field");
  } else if (is_numeric(spec)) {
    if (cell.kind == Cell::string || cell.kind == Cell::number) {
      if (!number_bytes(spec, cell.text, scratch_bytes, why))
        refuse(why);
      else
        bytes = scratch_bytes;
    }
  } else if (cell.kind == Cell::number && spec.type == 'C') {
    bytes = cell.text;
  } else if (cell.kind == Cell::boolean) {
    bytes = cell.text == "true" ? "T" : "F";
  } else if (cell.kind == Cell::string && code_page.ascii_same() && printable_ascii(cell.text)) {
    bytes = cell.text;  // what encoding gives it: itself
  } else if (cell.kind == Cell::string) {
    if (const char* control = control_in(cell.text)) {
      refuse(std::string(control) + " has no place in a field");
      return;
    }
    code_page.encode(cell.text, encoded);
    if (!encoded.error.empty()) {
      refuse(encoded.error);
    } else {
      if (encoded.transliterated)
        checked.look_alikes.push_back(
            {at(), spec.name + ": \"" + quoted_input(cell.text) + "\" as \"" +
                       quoted_input(code_page.decode(encoded.bytes)) + "\""});
      bytes = encoded.bytes;
    }
  }
  if (bytes.size() > static_cast<size_t>(spec.width)) {
    refuse(std::to_string(bytes.size()) + " characters, the field holds " +
           std::to_string(spec.width));
    return;
  }
  std::copy(bytes.begin(), bytes.end(), field);
}

}  // namespace

void RowCheck::check(const ImportRow& row, Checked& checked) {
  Scratch& s = *scratch_;
  checked.record.assign(record_length_, ' ');
  checked.refusals.clear();
  checked.look_alikes.clear();
  checked.no_value = false;
  for (const auto& [at, what] : row.faults) checked.refusals.push_back({at, what});
  bool any = false;
  for (size_t c = 0; c < columns_.size() && c < row.cells.size(); ++c) {
    const Cell& cell = row.cells[c];
    const int kind = columns_[c];
    const auto at = [&] { return row.where(c); };
    if (kind == kDeleted) {
      const bool marked = (cell.kind == Cell::boolean && cell.text == "true") ||
                          (cell.kind == Cell::string && cell.text == "*");
      const bool live = !has_value(cell) || (cell.kind == Cell::boolean && cell.text == "false");
      if (!marked && !live)
        checked.refusals.push_back(
            {at(), "DELETED: \"" + quoted_input(cell.text) + "\" is neither \"*\" nor empty"});
      checked.record[0] = marked ? '*' : ' ';
      continue;
    }
    any = any || has_value(cell);
    // An empty cell leaves its field blank, as the record starts (most song cells are).
    if (kind >= 0 && cell.kind == Cell::string && cell.text.empty()) continue;
    if (kind >= 0) {
      check_cell(*specs_[c], cell, code_page_, checked, s.bytes, s.encoded, s.why,
                 checked.record.data() + offset(kind), at);
      continue;
    }
    // Songs in one cell, a line or a semicolon apart, spread over the song fields in order.
    const size_t first = kind == kSideTwo ? 10 : 0;
    const size_t room = kind == kBothSides ? 20 : 10;
    if (cell.kind != Cell::string) {
      if (has_value(cell)) {
        std::string why = "\"";
        why += quoted_input(cell.text);
        why += "\" is no list of songs";
        checked.refusals.push_back({at(), std::move(why)});
      }
      continue;
    }
    if (cell.cut) {
      checked.refusals.push_back({at(), "more than " + std::to_string(room * kSongRoom) +
                                            " characters, more than " +
                                            (room == 20 ? "the two sides hold" : "a side holds")});
      continue;
    }
    size_t n = 0;
    std::string_view rest = cell.text;
    while (!rest.empty()) {
      const size_t end = std::min(rest.find_first_of("\r\n;"), rest.size());
      const std::string_view song = trim(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
      if (song.empty()) continue;
      if (n++ >= room) continue;
      const int field = song_fields_[first + n - 1];
      if (field < 0) continue;
      s.song.text.assign(song);
      check_cell(*song_specs_[first + n - 1], s.song, code_page_, checked, s.bytes, s.encoded,
                 s.why, checked.record.data() + offset(field), at);
    }
    if (n > room)
      checked.refusals.push_back(
          {at(), std::to_string(n) + " songs, " +
                     (room == 20 ? "the two sides hold 20" : "a side holds 10")});
  }
  checked.no_value = !any;
}

void check_every_row(ImportFile& file, RowCheck& check, Checked& checked) {
  file.read([&](const std::string& name, Position at) { return check.column(name, at); },
            [&](const ImportRow& row) {
              check.check(row, checked);
              if (checked.no_value)
                checked.refusals.push_back({row.at, "a row with no value at all"});
            });
}

}  // namespace tool
