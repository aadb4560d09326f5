// The complete catalogue: every tape in the current order, from the top while its number is
// above 0, with its title and its two sides of songs.
#include "common/values.h"
#include "layout/tape_layout.h"
#include "program/program.h"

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
  const FieldSpec& number = table.field_spec(tnum);
  std::string line;
  long turns = 0;
  while (table.number(tnum) > 0) {
    if (++turns % 256 == 0) rt.loop_turn();
    print.line();
    print.line();
    print.line();
    line.assign("Tape Number:");
    line += str(table.number(tnum), number.width, number.decimals);
    line += "        Title:";
    table.append_437(fields.title, line);
    print.same_line(line);
    print.line("  ");
    print.line("                Side One                                Side Two");
    for (int k = 0; k < 10; ++k) {
      line.assign("    ");
      table.append_437(fields.songs[k], line);
      line += "          ";
      table.append_437(fields.songs[10 + k], line);
      print.line(line);
    }
    print.line();
    print.line();
    table.skip(1);
  }
  print.set_print(false);
  print.set_console(true);
}
