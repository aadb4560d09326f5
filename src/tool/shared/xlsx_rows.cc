#include "tool/shared/xlsx_rows.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "common/basics.h"
#include "common/utf8.h"
#include "tool/shared/xlsx_package.h"
#include "tool/shared/xlsx_strings.h"

namespace tool {
namespace {

// A cell's text is kept up to this; a longer one is no value for any field.
constexpr size_t kMostCellBytes = size_t{1} << 16;
constexpr long kMostColumns = 16384;  // XFD

// The workbook's first sheet's relationship id.
struct FirstSheet : XmlHandler {
  std::string id;
  bool found = false;
  void start(std::string_view name, const XML_Char** attributes) override {
    if (name != "sheet" || found) return;
    found = true;
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
      const std::string_view n(attributes[i]);
      if (xml_local(attributes[i]) == "id" && n.find("relationships") != std::string_view::npos)
        id = attributes[i + 1];
    }
  }
  void end(std::string_view) override {}
};

// Text as a part holds it: "_xHHHH_" stands for the character U+HHHH (a sheet's XML
// cannot hold control characters), "_x005F_" for the "_" of a text that holds such a
// sequence itself.
void unescape(std::string& text) {
  if (text.find("_x") == std::string::npos) return;
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) &&
        hex(text[i + 3]) && hex(text[i + 4]) && hex(text[i + 5]) && text[i + 6] == '_') {
      const auto code = static_cast<char32_t>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
      append_utf8(out, code >= 0xD800 && code < 0xE000 ? U'\uFFFD' : code);
      i += 6;
    } else {
      out += text[i];
    }
  }
  text = std::move(out);
}

// The text of a string item (<si> or <is>): its <t>, or its runs' <t>s, phonetic hints
// left out. Kept up to kMostCellBytes and one byte more, to tell a longer one.
struct StringText {
  std::string text;
  int depth_in_t = 0, depth_in_phonetic = 0;
  void clear() {
    text.clear();
    depth_in_t = depth_in_phonetic = 0;
  }
  void start(std::string_view name) {
    if (name == "rPh") ++depth_in_phonetic;
    if (name == "t") ++depth_in_t;
  }
  void end(std::string_view name) {
    if (name == "rPh") --depth_in_phonetic;
    if (name == "t") --depth_in_t;
  }
  void add(std::string_view piece) {
    if (depth_in_t == 0 || depth_in_phonetic > 0) return;
    text.append(piece.substr(
        0, std::min(piece.size(), kMostCellBytes + 1 - std::min(text.size(), kMostCellBytes + 1))));
  }
  bool too_long() const { return text.size() > kMostCellBytes; }
};

struct SharedStrings : XmlHandler {
  XlsxStrings& strings;
  StringText item;
  bool in_item = false;
  explicit SharedStrings(XlsxStrings& s) : strings(s) {}
  void start(std::string_view name, const XML_Char**) override {
    if (name == "si") {
      in_item = true;
      item.clear();
    } else if (in_item) {
      item.start(name);
    }
  }
  void end(std::string_view name) override {
    if (name != "si") return item.end(name);
    in_item = false;
    if (!item.too_long()) unescape(item.text);
    strings.add(item.text);
  }
  void text(std::string_view piece) override {
    if (in_item) item.add(piece);
  }
};

// "C12" as its column, from 1 (0 when it has no letters).
long column_of(std::string_view reference) {
  long column = 0;
  for (char c : reference) {
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + (c - 'A' + 1);
    if (column > kMostColumns) return kMostColumns + 1;
  }
  return column;
}

// A number cell's value as the shortest text that gives it back.
std::string number_text(std::string_view value) {
  double d = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), d);
  if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(d))
    return std::string(value);
  char buffer[64];
  if (d == std::trunc(d) && std::fabs(d) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", d + 0.0);
    return buffer;
  }
  const auto [last, e] = std::to_chars(buffer, buffer + sizeof buffer, d);
  return std::string(buffer, static_cast<size_t>(last - buffer));
}

// A text longer than its column keeps is kept to its first `limit` characters, marked cut,
// as every row source gives it.
void keep_to(Cell& cell, size_t limit) {
  if (cell.kind != Cell::string) return;
  size_t characters = 0;
  for (size_t i = 0; i < cell.text.size(); ++i) {
    if ((static_cast<unsigned char>(cell.text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == limit) {
      cell.text.resize(i);
      cell.cut = true;
      return;
    }
  }
}

class Sheet : public XmlHandler {
 public:
  using Column = ColumnSink;
  using Row = RowSink;
  Sheet(const std::string& name, const XlsxStrings& strings, const Column& column, const Row& row)
      : name_(name), strings_(strings), column_(column), row_(row) {}

  void start(std::string_view name, const XML_Char** attributes) override {
    if (name == "row") {
      const std::string_view r = xml_attribute(attributes, "r");
      long number = 0;
      std::from_chars(r.data(), r.data() + r.size(), number);
      row_number_ = number > 0 ? number : row_number_ + 1;
      column_number_ = 0;
      values_.clear();
    } else if (name == "c") {
      const long column = column_of(xml_attribute(attributes, "r"));
      column_number_ = column > 0 ? column : column_number_ + 1;
      if (column_number_ > kMostColumns)
        throw located_error(name_, here(), "a column past XFD, the last a sheet has");
      type_ = xml_attribute(attributes, "t");
      in_cell_ = true;
      formula_ = in_value_ = in_inline_ = false;
      value_.clear();
      inline_.clear();
    } else if (in_cell_ && name == "v") {
      in_value_ = true;
    } else if (in_cell_ && name == "f") {
      formula_ = true;
    } else if (in_cell_ && name == "is") {
      in_inline_ = true;
    } else if (in_inline_) {
      inline_.start(name);
    }
  }

  void end(std::string_view name) override {
    if (name == "v") {
      in_value_ = false;
    } else if (name == "is") {
      in_inline_ = false;
    } else if (in_inline_) {
      inline_.end(name);
    } else if (name == "c" && in_cell_) {
      in_cell_ = false;
      take_cell();
    } else if (name == "row") {
      take_row();
    }
  }

  void text(std::string_view piece) override {
    if (in_inline_) {
      inline_.add(piece);
    } else if (in_value_ && value_.size() <= kMostCellBytes) {
      value_.append(piece);
    }
  }

  void finish() const {
    if (!header_done_)
      throw ToolError(kBadUsage, name_ + ": no header row (the first sheet is empty)");
  }

 private:
  Position here() const { return {row_number_, column_number_, true}; }

  void take_cell() {
    Cell cell;
    const auto text = [&](std::string t, bool too_long) {
      if (too_long) {
        cell = {Cell::other, "a text of more than " + std::to_string(kMostCellBytes) + " bytes"};
        return;
      }
      unescape(t);
      cell = {Cell::string, std::move(t)};
    };
    if (formula_) {
      cell = {Cell::other, "a formula"};
    } else if (type_ == "s") {
      size_t n = 0;
      const auto [end, error] = std::from_chars(value_.data(), value_.data() + value_.size(), n);
      if (error != std::errc() || end != value_.data() + value_.size() || n >= strings_.size())
        throw located_error(name_, here(),
                            "names shared string \"" + value_.substr(0, 20) + "\" of " +
                                std::to_string(strings_.size()));
      const std::string_view s = strings_[n];
      cell = s.size() > kMostCellBytes
                 ? Cell{Cell::other,
                        "a text of more than " + std::to_string(kMostCellBytes) + " bytes"}
                 : Cell{Cell::string, std::string(s)};
    } else if (type_ == "inlineStr") {
      const bool too_long = inline_.too_long();
      text(std::move(inline_.text), too_long);
    } else if (type_ == "str") {
      text(value_, value_.size() > kMostCellBytes);
    } else if (type_ == "b") {
      cell = {Cell::boolean, trim(value_) == "1" ? "true" : "false"};
    } else if (type_ == "e") {
      cell = {Cell::other, "the error value " + value_.substr(0, 20)};
    } else if (type_ == "d") {
      cell = {Cell::other, "a date"};
    } else if (!trim(value_).empty()) {
      cell = {Cell::number, number_text(trim(value_))};
    }
    if (cell.kind == Cell::missing) return;
    if (cell.kind == Cell::string && cell.text.empty()) return;
    values_.push_back({static_cast<size_t>(column_number_ - 1), std::move(cell)});
  }

  void take_row() {
    if (values_.empty()) return;
    if (!header_done_) {
      header_done_ = true;
      columns_ = 0;
      for (const auto& [c, cell] : values_) columns_ = std::max(columns_, c + 1);
      std::vector<std::string> names(columns_);
      for (auto& [c, cell] : values_) names[c] = std::move(cell.text);
      limits_.clear();
      for (size_t c = 0; c < columns_; ++c)
        limits_.push_back(column_(names[c], Position{row_number_, static_cast<long>(c) + 1, true}));
      return;
    }
    current_.at = {row_number_, 1, true};
    current_.cells.assign(columns_, Cell{Cell::string, ""});
    current_.places.resize(columns_);
    for (size_t c = 0; c < columns_; ++c)
      current_.places[c] = {row_number_, static_cast<long>(c) + 1, true};
    for (auto& [c, cell] : values_) {
      if (c >= columns_)
        throw located_error(
            name_, Position{row_number_, static_cast<long>(c) + 1, true},
            "a value right of the header's " + std::to_string(columns_) + " columns");
      keep_to(cell, limits_[c]);
      current_.cells[c] = std::move(cell);
    }
    row_(current_);
  }

  const std::string& name_;
  const XlsxStrings& strings_;
  const Column& column_;
  const Row& row_;
  long row_number_ = 0, column_number_ = 0;
  bool in_cell_ = false, in_value_ = false, in_inline_ = false, formula_ = false;
  std::string type_, value_;
  StringText inline_;
  std::vector<std::pair<size_t, Cell>> values_;  // the row's cells that hold a value
  bool header_done_ = false;
  size_t columns_ = 0;
  std::vector<size_t> limits_;  // the characters each column keeps of a cell
  ImportRow current_;
};

}  // namespace

bool is_xlsx(std::string_view file_name) {
  if (file_name.size() < 5) return false;
  std::string end(file_name.substr(file_name.size() - 5));
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".xlsx";
}

void read_xlsx(int fd, const std::string& name, char delimiter, const ColumnSink& column,
               const RowSink& row) {
  if (delimiter != 0)
    throw ToolError(kBadUsage, "--delimiter is for CSV: " + name + " is a workbook");
  struct stat before {};
  if (fstat(fd, &before) != 0 || !S_ISREG(before.st_mode))
    throw ToolError(kBadUsage, name + ": a workbook is read from a regular file");
  const XlsxPackage zip(fd, name);
  const Relationships package = relationships_of(zip, "");
  const Relationships::One* office = package.find("officeDocument");
  const std::string book = office != nullptr ? part_path("", office->target) : "xl/workbook.xml";
  FirstSheet first;
  zip.parse(book, first);
  const Relationships parts = relationships_of(zip, book);
  const Relationships::One* sheet = first.found ? parts.find("worksheet", first.id) : nullptr;
  if (sheet == nullptr) throw ToolError(kBadUsage, name + ": not a workbook with a sheet");
  XlsxStrings strings;
  if (const Relationships::One* shared = parts.find("sharedStrings")) {
    SharedStrings reader(strings);
    zip.parse(part_path(book, shared->target), reader);
  }
  strings.finish();
  Sheet rows(name, strings, column, row);
  zip.parse(part_path(book, sheet->target), rows);
  rows.finish();
  struct stat after {};
  if (fstat(fd, &after) != 0 || after.st_size != before.st_size ||
      after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
    throw ToolError(kBadUsage, name + ": changed while it was read: nothing written");
}

}  // namespace tool
