// The utf-8 printer: the sheets the pdf printer makes (printer_sheets.h: the same lines and
// the same whole labels to a sheet, on the paper SPOOL_PAPER names), as UTF-8 text for a
// print system's text filter at 10 characters and 6 lines per inch, to the printer file or
// command. A sheet's lines end in CR LF and the sheet in a form feed right after its last
// line with ink, so a filter whose page holds more lines never breaks a page of its own and
// never feeds a blank one. Each cell is the character its byte shows as in code page 437,
// the control bytes the PC's symbols for them (a filter drops control characters).
//
// The lines are set for the filter's page margins of `text_margins` (lp's page-left,
// page-right, page-top and page-bottom, docs/printing.md): moved right by whole columns so
// that the job's columns stand where the pdf printer centres them, inside the paper's
// quarter inch. What a job prints outside its columns past the filter's 80 columns is left
// out, where the filter would wrap it onto a line of its own.
#pragma once
#ifndef SPOOL_PRINT_INTERNAL
#error "internal to the print service: include services/print/print_service.h"
#endif

#include <memory>

#include "services/print/print_device.h"

// In points from the paper's edges: where the filter's page of 80 columns and of at least
// as many lines as a sheet holds begins and ends.
struct TextMargins {
  int left, right, top, bottom;
};
TextMargins text_margins(Paper paper);

std::unique_ptr<PrintDevice> open_utf8_device(const Dos& dos, JobColumns columns);
