// The label jobs' layouts, each the printout of one label for a tape.
#pragma once

#include "labels/record_printout.h"
#include "layout/tape_layout.h"
#include "services/table/table.h"

// Five line ends: a blank, an empty line, the number and title (38 columns), a blank, an
// empty line.
RecordPrintout front_label(const Table& table, const tapes::FieldNumbers& f);
// 28 line ends: a boxed label of 26 lines, 49 characters wide, and two empty lines.
RecordPrintout case_label(const Table& table, const tapes::FieldNumbers& f);

// A label job: its name, the columns its labels take, and the layout of one label (made
// once a job).
struct LabelLayout {
  const char* job;
  int columns;
  RecordPrintout (*label)(const Table&, const tapes::FieldNumbers&);
};
