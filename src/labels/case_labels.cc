// The case labels: a label run of boxed labels, 26 lines by 49 characters, with the
// number, title, artist and both sides' songs.
#include "common/values.h"
#include "labels/print_jobs.h"
#include "layout/tape_layout.h"
#include "program/program.h"

void print_case_label(PrintService& print, const Table& table, const tapes::FieldNumbers& f) {
  constexpr std::string_view rule = " -----------------------------------------------";
  constexpr std::string_view blank = "|                                               |";
  constexpr std::string_view indent = "|             ";
  constexpr std::string_view padding = "                 |";
  std::string line;
  auto text = [&](std::string_view lead, int field, std::string_view after) {
    line.clear();
    line += lead;
    table.append_437(field, line);
    line += after;
    print.line(line);
  };
  auto song = [&](std::string_view lead, int k) { text(lead, f.songs[k], "    |"); };
  print.line(rule);
  print.line(blank);
  song("|  Side One : ", 0);
  for (int k = 1; k <= 4; ++k) song(indent, k);
  line.clear();
  line += '|';
  line += str(table.number(f.tnum), 4);
  line.append(43, ' ');
  line += '|';
  print.line(line);
  text("|", f.title, padding);
  text("|", f.star, padding);
  for (int k = 5; k <= 9; ++k) song(indent, k);
  song("|  Side Two : ", 10);
  for (int k = 11; k <= 19; ++k) song(indent, k);
  print.line(rule);
  print.line();
  print.line();
}

void Program::case_labels() { label_run({"case-labels", 49, print_case_label}); }
