// The complete catalogue: every tape in the current order, from the top while its number is
// above 0, with its title and its two sides of songs.
#include "labels/record_printout.h"
#include "layout/tape_layout.h"
#include "program/program.h"

namespace {

// Seventeen line ends a tape: three, then its number and title, the sides' heading, ten lines
// of two songs, two empty lines.
RecordPrintout catalogue_entry(const Table& table, const tapes::FieldNumbers& f) {
  const FieldSpec& number = table.field_spec(f.tnum);
  RecordPrintout entry(table);
  entry.line().line().line();
  entry.text("Tape Number:").number(f.tnum, number.width, number.decimals);
  entry.text("        Title:").field(f.title);
  entry.line("  ");
  entry.line("                Side One                                Side Two");
  for (int k = 0; k < 10; ++k)
    entry.line("    ").field(f.songs[k]).text("          ").field(f.songs[10 + k]);
  entry.line().line();
  return entry;
}

}  // namespace

void Program::complete_catalogue() {
  table.go_top();
  forms.clear();
  print.begin_job("catalogue", {0, 74});  // the songs' lines: 4 + 30 + 10 + 30
  print.set_console(false);
  print.set_print(true);
  table.go_top();
  print.line("                SpoolChronicle Catalog                       ");
  const tapes::FieldNumbers fields(table);
  const int tnum = fields.tnum;
  const RecordPrintout entry = catalogue_entry(table, fields);
  long turns = 0;
  while (table.number(tnum) > 0) {
    if (++turns % 256 == 0) rt.loop_turn();
    print.send_made([&entry](std::string& out) { entry.append(out); });
    table.skip(1);
  }
  print.set_print(false);
  print.set_console(true);
}
