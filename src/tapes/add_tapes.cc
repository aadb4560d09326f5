// Add tapes, choice 1 of the main menu, run inside SC140: one blank record after another,
// each filled in through the entry form, until "Another ?" gets anything but a capital Y.
#include "program/program.h"

void Program::add_tapes() {
  ANS = 'Y';  // one character
  tape_display(" Add ", LowerRule::at_row_20);
  while (ANS == "Y") {
    table.append_blank();
    forms.read();
    forms.clear_gets();
    forms.set_format(nullptr);
    screen.say(21, 35, "Another ?");
    forms.get_answer(21, 44, var(ANS), "YN");
    forms.read();
    forms.clear_gets();
    forms.set_format([this] { KESFMT(); });
  }
  table.reindex();
  forms.set_format(nullptr);
}
