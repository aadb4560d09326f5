// The front labels: a label run of five lines a tape, its number and title.
#include "common/values.h"
#include "labels/print_jobs.h"
#include "layout/tape_layout.h"
#include "program/program.h"

void print_front_label(PrintService& print, const Table& table, const tapes::FieldNumbers& f) {
  print.line(" ");
  print.line();
  std::string line = str(table.number(f.tnum), 4) + "    ";
  table.append_437(f.title, line);
  print.line(line);
  print.line(" ");
  print.line();
}

void Program::front_labels() { label_run({"front-labels", 38, print_front_label}); }
