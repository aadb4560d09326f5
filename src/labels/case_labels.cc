// The case labels: a label run of boxed labels, 26 lines by 49 characters, with the
// number, title, artist and both sides' songs.
#include "labels/print_jobs.h"
#include "layout/tape_layout.h"
#include "program/program.h"

RecordPrintout case_label(const Table& table, const tapes::FieldNumbers& f) {
  constexpr std::string_view rule = " -----------------------------------------------";
  constexpr std::string_view blank = "|                                               |";
  constexpr std::string_view indent = "|             ";
  constexpr std::string_view padding = "                 |";
  RecordPrintout label(table);
  auto text = [&](std::string_view lead, int field, std::string_view after) {
    label.line(lead).field(field).text(after);
  };
  auto song = [&](std::string_view lead, int k) { text(lead, f.songs[k], "    |"); };
  label.line(rule);
  label.line(blank);
  song("|  Side One : ", 0);
  for (int k = 1; k <= 4; ++k) song(indent, k);
  label.line("|").number(f.tnum, 4).text(std::string(43, ' ') + '|');
  text("|", f.title, padding);
  text("|", f.star, padding);
  for (int k = 5; k <= 9; ++k) song(indent, k);
  song("|  Side Two : ", 10);
  for (int k = 11; k <= 19; ++k) song(indent, k);
  label.line(rule);
  label.line();
  label.line();
  return label;
}

void Program::case_labels() { label_run({"case-labels", 49, case_label}); }
