// The case labels: a label run of boxed labels, 26 lines by 49 characters, with the
// number, title, artist and both sides' songs.
#include "common/values.h"
#include "labels/print_jobs.h"
#include "layout/tape_layout.h"
#include "program/program.h"

void print_case_label(PrintService& print, const Table& table) {
  const std::string rule = " " + std::string(47, '-');
  auto song = [&](std::string_view lead, int k) {
    print.line(std::string(lead) + table.text_437(tapes::songs[k]) + "    |");
  };
  const std::string indent = "|             ";
  print.line(rule);
  print.line("|" + std::string(47, ' ') + "|");
  song("|  Side One : ", 0);
  for (int k = 1; k <= 4; ++k) song(indent, k);
  print.line("|" + str(table.number("TNUM"), 4) + std::string(43, ' ') + "|");
  print.line("|" + table.text_437("TITLE") + std::string(17, ' ') + "|");
  print.line("|" + table.text_437("STAR") + std::string(17, ' ') + "|");
  for (int k = 5; k <= 9; ++k) song(indent, k);
  song("|  Side Two : ", 10);
  for (int k = 11; k <= 19; ++k) song(indent, k);
  print.line(rule);
  print.line();
  print.line();
}

void Program::case_labels() { label_run({"case-labels", 49, print_case_label}); }
