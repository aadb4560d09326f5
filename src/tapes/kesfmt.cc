// KESFMT, the tape entry form: five labels and the 23 fields of the current record. It
// neither clears nor frames; READ runs it first whenever it is the format procedure.
#include "layout/tape_layout.h"
#include "program/program.h"

void Program::KESFMT() {
  screen.say(2, 32, "Tape Number:");
  forms.get(field(table, "TNUM"));
  screen.say(5, 21, "Title:");
  forms.get(field(table, "TITLE"));
  screen.say(7, 21, "Artist:");
  forms.get(field(table, "STAR"));
  screen.say(9, 16, "Side One");
  screen.say(9, 56, "Side Two");
  for (int song = 0; song < 10; ++song) forms.get(10 + song, 5, field(table, tapes::songs[song]));
  for (int song = 0; song < 10; ++song)
    forms.get(10 + song, 45, field(table, tapes::songs[10 + song]));
}
