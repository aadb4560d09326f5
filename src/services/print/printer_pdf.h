// The pdf printer: each print job one PDF document of true-size sheets, 10 characters and
// 6 lines per inch in DejaVu Sans Mono (found through fontconfig, embedded in the file),
// 80 columns centred on A4 or Letter.
//
// With a folder as the printer the document is written there as
// YYYYMMDD-HHMMSS-<job>.pdf (the program's clock at the job's first byte; -2, -3, ... when
// that name is taken, never overwriting), through a hidden file renamed into place once it
// is complete and synced. With "|command" it is piped to the command. A job with nothing to
// print makes no document (and starts no command).
#pragma once
#ifndef SPOOL_PRINT_INTERNAL
#error "internal to the print service: include services/print/print_service.h"
#endif

#include <memory>
#include <string_view>

#include "services/print/print_device.h"

std::unique_ptr<PrintDevice> open_pdf_device(const Dos& dos, std::string_view job);

// The sheet's size in points, the lines it holds within its margins, and where the first
// column begins.
struct PaperSize {
  double width, height;
  int lines;
  double left;
};
PaperSize paper_size(Paper paper);
