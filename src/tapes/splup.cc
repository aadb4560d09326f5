// SPLUP, Update Tape: a tape found by its title, edited in the entry form; the title index
// is rebuilt afterwards whether anything changed or not.
#include "program/program.h"

void Program::SPLUP() {
  Procedure running(rt, "SPLUP");
  if (title_lookup(" Title to Update?", " Title  not found ", XX) != Lookup::found) {
    forms.clear();
    return;
  }
  edit_found_tape(" Update ");
}
