// The label jobs' layouts, each printing one label for the current tape.
#pragma once

#include "layout/tape_layout.h"
#include "services/print/print_service.h"
#include "services/table/table.h"

// Five line ends: a blank, an empty line, the number and title (38 columns), a blank, an
// empty line.
void print_front_label(PrintService& print, const Table& table, const tapes::FieldNumbers& f);
// 28 line ends: a boxed label of 26 lines, 49 characters wide, and two empty lines.
void print_case_label(PrintService& print, const Table& table, const tapes::FieldNumbers& f);

// A label job: its name, the columns its labels take, and the layout of one label (the
// fields looked up once a job).
struct LabelLayout {
  const char* job;
  int columns;
  void (*print)(PrintService&, const Table&, const tapes::FieldNumbers&);
};
