#include "services/print/printer_utf8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "common/utf8.h"
#include "services/print/printer_paper.h"
#include "services/print/printer_sheets.h"

namespace {

// The character every byte shows as, in UTF-8.
const std::array<std::string, 256>& characters() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> out;
    for (int b = 1; b < 256; ++b)
      append_utf8(out[b], cp437_to_unicode(static_cast<unsigned char>(b)));
    return out;
  }();
  return table;
}

// The columns the job's lines are moved right by (left, when negative) on the filter's page.
int text_indent(Paper paper, JobColumns job) {
  const TextMargins margins = text_margins(paper);
  const int first = std::clamp(job.first, 0, sheet_columns - 1);
  const int count = std::clamp(job.count, 1, sheet_columns - first);
  const double column0 = paper_size(paper, job).left;
  const int shift = static_cast<int>(std::lround((column0 - margins.left) / column_width));
  return std::max(std::min(shift, sheet_columns - first - count), -first);
}

class Utf8Device : public PrintDevice {
 public:
  Utf8Device(const Dos& dos, JobColumns columns)
      : printer_(dos.printer(), &dos.file_system()),
        indent_(text_indent(dos.paper(), columns)),
        layout_(dos.paper(), [this](const std::vector<std::string>& lines) { sheet(lines); }) {}

  bool write(std::string_view bytes) override {
    if (printer_.failed()) return false;
    layout_.write(bytes);
    return !printer_.failed();
  }
  void end_label() override {
    if (!printer_.failed()) layout_.end_label();
  }
  bool close() override {
    if (!printer_.failed()) layout_.finish();
    return printer_.close();
  }
  void set_waiting(std::function<void()> waiting) override {
    printer_.set_waiting(std::move(waiting));
  }
  void let_go() override { printer_.let_go(); }
  const Failure& failure() const override { return printer_.failure(); }

 private:
  void sheet(const std::vector<std::string>& lines);

  Printer printer_;
  int indent_;
  SheetLayout layout_;
  std::string text_;
};

void Utf8Device::sheet(const std::vector<std::string>& lines) {
  const auto& character = characters();
  // The cells that stand on the filter's page.
  const size_t from = static_cast<size_t>(std::max(0, -indent_));
  const size_t to = static_cast<size_t>(sheet_columns - std::max(0, indent_));
  size_t rows = lines.size();
  auto inked = [&](const std::string& line) {
    return line.find_last_not_of(' ', to - 1) + 1;  // the end of its ink, or 0
  };
  while (rows > 0 && inked(lines[rows - 1]) <= from) --rows;
  text_.clear();
  for (size_t row = 0; row < rows; ++row) {
    if (row > 0) text_ += "\r\n";
    const std::string& line = lines[row];
    const size_t end = inked(line);
    if (end <= from) continue;
    text_.append(static_cast<size_t>(std::max(0, indent_)), ' ');
    for (size_t col = from; col < end; ++col)
      text_ += character[static_cast<unsigned char>(line[col])];
  }
  text_ += '\f';
  printer_.write(text_);
}

}  // namespace

TextMargins text_margins(Paper paper) {
  // A4 leaves 9.6 points a side of 80 columns, Letter a quarter inch. The top margin sets
  // the lines where the pdf printer centres them; the bottom one leaves the filter's page a
  // few points more than a sheet's lines, so that rounding never takes the last one away.
  return paper == Paper::letter ? TextMargins{18, 18, 24, 18} : TextMargins{9, 9, 25, 18};
}

std::unique_ptr<PrintDevice> open_utf8_device(const Dos& dos, JobColumns columns) {
  return std::make_unique<Utf8Device>(dos, columns);
}
