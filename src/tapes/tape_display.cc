// The tape display shared by Add's neighbours: Update, Delete, Find Tape and Find Tune.
#include "program/program.h"

void Program::tape_display(std::string_view marker, LowerRule lower_rule) {
  forms.clear();
  screen.box(1, 0, 22, 79, FRAME);
  screen.say(3, 1, LINE1);
  if (lower_rule == LowerRule::at_row_20) screen.say(20, 1, LINE1);
  forms.set_format([this] { KESFMT(); });
  if (!marker.empty()) screen.say(1, 70, marker);
}

void Program::edit_found_tape(std::string_view marker) {
  tape_display(marker, LowerRule::none);
  forms.read();
  forms.clear_gets();
  table.reindex();
  forms.set_format(nullptr);
  forms.clear();
}
