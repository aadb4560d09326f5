// The label run shared by the front and case labels, and the two layouts.
#include "common/values.h"
#include "labels/print_jobs.h"
#include "program/program.h"
#include "tapes/tape_table.h"

void print_front_label(PrintService& print, const Table& table) {
  print.line(" ");
  print.line();
  print.line(str(table.number("TNUM"), 4) + "    " + table.text_437("TITLE"));
  print.line(" ");
  print.line();
}

// The box is 47 columns inside its bars: the number takes 4 + 43, and title and star need 30
// columns each to fill theirs with 17 blanks. Songs 0 to 4 stand before the title, 5 to 9 after
// it, and 10 to 19 under side two.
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

void Program::label_run(const LabelLayout& layout) {
  print.begin_job(layout.job);
  // Set before the prompts, so leaving both fields as they are selects numbers 0 to 9999.
  MAX = 9999;
  MIN = 0;
  message_box();
  screen.say(11, 20, "From Tape Number:");
  screen.say(13, 20, "To Tape Number:");
  forms.get(11, 37, var(MIN), "####");
  forms.get(13, 37, var(MAX), "####");
  forms.read();
  forms.clear_gets();
  forms.clear();
  rt.display.show(screen);
  // Number order is what lets the loop stop early: with 100 to 120 it skips lower numbers, prints
  // the range and leaves at the first number above 120.
  table.index_on("TNUM", on_data_drive(tapes::temp_index));
  table.go_top();
  const int tnum = table.field("TNUM");
  long turns = 0;
  while (!table.eof()) {
    if (++turns % 256 == 0) rt.loop_turn();
    if (table.number(tnum) < MIN) {
      table.skip(1);
      continue;
    }
    if (table.number(tnum) > MAX) break;
    print.set_console(false);
    print.set_print(true);
    layout.print(print, table);
    print.end_label();
    table.skip(1);
  }
  print.set_print(false);
  print.set_console(true);
  back_to_title_order();
  // Erased last, once back_to_title_order has run.
  table.erase(on_data_drive(tapes::temp_index) + ".NTX");
}
