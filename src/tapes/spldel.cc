// SPLDEL, Delete Tape: a tape found by its title and shown in the entry form; on a capital
// Y every tape whose title equals the typed one in all 30 characters is marked and the
// table packed at once.
#include "program/program.h"

void Program::SPLDEL() {
  Procedure running(rt, "SPLDEL");
  Lookup found = title_lookup(" Title to Delete?", " Title not Found ", XXXXX);
  if (found == Lookup::no_answer) forms.clear();
  if (found != Lookup::found) return;
  ANS = 'Y';  // one character
  tape_display("", LowerRule::at_row_20);
  forms.read();
  forms.clear_gets();
  forms.set_format(nullptr);
  screen.say(21, 32, "Are you sure ?");
  forms.get(21, 45, var(ANS), "X");
  forms.read();
  forms.clear_gets();
  if (ANS == "Y") {
    table.delete_equal(table.field("TITLE"), SELECTN);
    table.pack();
  }
  forms.clear();
  forms.set_format(nullptr);
}
