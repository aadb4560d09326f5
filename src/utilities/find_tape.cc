// Find Tape: the title lookup dialog, the tape shown with " Found! ", the rebuild.
#include "program/program.h"

void Program::find_tape() {
  if (title_lookup("     Title   ?", " Title not found ", XX) != Lookup::found) {
    forms.clear();
    return;
  }
  edit_found_tape(" Found! ");
}
