// The label run shared by the front and case labels: the range prompt, one label per tape
// in tape number order, back to title order.
#include "labels/print_jobs.h"
#include "layout/tape_layout.h"
#include "program/program.h"

void Program::label_run(const LabelLayout& layout) {
  print.begin_job(layout.job, {0, layout.columns});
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
  table.index_on("TNUM", on_data_drive(tapes::temp_index));
  table.go_top();
  const tapes::FieldNumbers fields(table);
  const int tnum = fields.tnum;
  const RecordPrintout label = layout.label(table, fields);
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
    print.send_made([&label](std::string& out) { label.append(out); });
    print.end_label();
    table.skip(1);
  }
  print.set_print(false);
  print.set_console(true);
  back_to_title_order();
  table.erase(on_data_drive(tapes::temp_index) + ".NTX");
}
