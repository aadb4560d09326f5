// A print job's bytes laid out on the sheets of its paper (printer_paper.h), as the printer's
// head would move over it: CR back to the first column, LF down a line, a form feed to the
// top of the next sheet, and past the last line (or the last column) on to the next one. A
// space never erases what a line already holds. A sheet goes out when it has something on
// it, so a form feed at the top of a sheet (the listing's first) leaves no blank sheet.
//
// The bytes between two `end_label` marks are one label: when the rest of the sheet cannot
// hold all its lines, the label starts at the top of the next sheet instead. A label taller
// than a sheet, or bytes with a form feed in them, are laid out as they come.
//
// Every printer that makes sheets (the pdf and the utf-8 printer) lays its jobs out here, so
// that they put the same lines on the same sheets.
#pragma once
#ifndef SPOOL_PRINT_INTERNAL
#error "internal to the print service: include services/print/print_service.h"
#endif

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/dos/dos.h"

class SheetLayout {
 public:
  // `sheet` receives each finished sheet: as many lines as a sheet of the paper holds, of
  // 80 cells each, a blank cell a space.
  using SheetOut = std::function<void(const std::vector<std::string>&)>;
  SheetLayout(Paper paper, SheetOut sheet);

  void write(std::string_view bytes);
  void end_label();
  // The last sheet goes out.
  void finish();

 private:
  void lay_out(std::string_view bytes);
  void next_line();
  void next_sheet();
  void take_label();

  int lines_, columns_;
  SheetOut out_;
  std::vector<std::string> sheet_;
  bool ink_ = false;
  int line_ = 0, column_ = 0;
  // The label being printed: its bytes, and the lines it moves down.
  std::string label_;
  int label_lines_ = 0;
  bool as_they_come_ = false;
};
