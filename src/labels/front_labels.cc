// The front labels: a label run of five lines a tape, its number and title.
#include "common/values.h"
#include "labels/print_jobs.h"
#include "program/program.h"

void print_front_label(PrintService& print, const Table& table) {
  print.line(" ");
  print.line();
  print.line(str(table.number("TNUM"), 4) + "    " + table.text_437("TITLE"));
  print.line(" ");
  print.line();
}

void Program::front_labels() { label_run({"front-labels", 38, print_front_label}); }
