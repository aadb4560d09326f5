// The front labels: a label run of five lines a tape, its number and title.
#include "labels/print_jobs.h"
#include "layout/tape_layout.h"
#include "program/program.h"

RecordPrintout front_label(const Table& table, const tapes::FieldNumbers& f) {
  RecordPrintout label(table);
  label.line(" ").line();
  label.line().number(f.tnum, 4).text("    ").field(f.title);
  label.line(" ").line();
  return label;
}

void Program::front_labels() { label_run({"front-labels", 38, front_label}); }
