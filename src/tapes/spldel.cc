// SPLDEL, Delete Tape: a tape found by its title and shown in the entry form; on a capital
// Y every tape whose title equals the typed one in all 30 characters goes, with the
// records other software marked, in one pack that never marks the old file: after a
// kill or a failure the table is exactly as before or exactly as after.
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
  forms.get_answer(21, 45, var(ANS), "YN");
  forms.read();
  forms.clear_gets();
  if (ANS == "Y") {
    table.pack_without(table.field("TITLE"), SELECTN);
  }
  forms.clear();
  forms.set_format(nullptr);
}
