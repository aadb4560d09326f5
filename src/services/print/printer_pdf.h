// The pdf printer: each print job one PDF document of true-size sheets, 10 characters and
// 6 lines per inch in DejaVu Sans Mono (found through fontconfig, embedded in the file), on
// A4 or Letter, the job laid out on the sheets of printer_sheets.h. The job's columns are
// centred across the sheet and its lines down it, with no ink nearer an edge than a quarter
// inch where the paper is wide enough (printer_paper.h).
// A run of "-" between two bars of the line above or below (a box's top or bottom) gets a
// rule drawn over it that meets the bars, the hyphens still there for the text.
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

std::unique_ptr<PrintDevice> open_pdf_device(const Dos& dos, std::string_view job,
                                             JobColumns columns);
