// The paper a printout is laid out on, the same for every printer that makes sheets (the pdf
// and the utf-8 printer): 80 columns at 10 characters and 6 lines per inch on A4 or Letter,
// the lines a sheet holds and where the job's columns stand across it. No ink comes nearer
// an edge than a quarter inch (what most printers of today cannot print) where the paper is
// wide enough: 80 columns on A4 are centred in what the paper leaves.
#pragma once
#ifndef SPOOL_PRINT_INTERNAL
#error "internal to the print service: include services/print/print_service.h"
#endif

#include "services/dos/dos.h"
#include "services/print/print_device.h"

inline constexpr int sheet_columns = 80;
inline constexpr double column_width = 72.0 / 10;  // points: 10 characters per inch
inline constexpr double line_height = 72.0 / 6;    // 6 lines per inch

// The sheet's size in points, the lines it holds within its margins, and where the first
// column and the first line begin, for a job printing in `columns` (within 80 columns).
struct PaperSize {
  double width, height;
  int lines;
  double left, top;
};
PaperSize paper_size(Paper paper, JobColumns columns = {});
