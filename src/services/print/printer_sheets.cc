#include "services/print/printer_sheets.h"

#include <algorithm>

#include "services/print/printer_paper.h"

SheetLayout::SheetLayout(Paper paper, SheetOut sheet)
    : lines_(paper_size(paper).lines),
      columns_(sheet_columns),
      out_(std::move(sheet)),
      sheet_(static_cast<size_t>(lines_), std::string(static_cast<size_t>(columns_), ' ')) {}

void SheetLayout::write(std::string_view bytes) {
  if (as_they_come_) return lay_out(bytes);
  label_.append(bytes);
  label_lines_ += static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
  // What no sheet can hold whole, or what pages itself, is no label to keep together.
  if (label_lines_ >= lines_ || bytes.find('\f') != std::string_view::npos) {
    as_they_come_ = true;
    take_label();
  }
}

void SheetLayout::end_label() {
  if (!as_they_come_ && ink_ && line_ + label_lines_ >= lines_) next_sheet();
  take_label();
  as_they_come_ = false;
}

void SheetLayout::finish() {
  take_label();
  if (ink_) next_sheet();
}

void SheetLayout::take_label() {
  lay_out(label_);
  label_.clear();
  label_lines_ = 0;
}

void SheetLayout::lay_out(std::string_view bytes) {
  for (char c : bytes) {
    switch (c) {
      case '\r':
        column_ = 0;
        break;
      case '\n':
        next_line();
        break;
      case '\f':
        if (ink_) next_sheet();
        line_ = 0;
        break;
      default:
        if (column_ >= columns_) {
          column_ = 0;
          next_line();
        }
        if (c != ' ' && c != '\0') {
          sheet_[static_cast<size_t>(line_)][static_cast<size_t>(column_)] = c;
          ink_ = true;
        }
        ++column_;
    }
  }
}

void SheetLayout::next_line() {
  if (++line_ >= lines_) next_sheet();
}

void SheetLayout::next_sheet() {
  if (ink_) {
    out_(sheet_);
    for (std::string& line : sheet_) std::fill(line.begin(), line.end(), ' ');
  }
  ink_ = false;
  line_ = 0;
}
