// COLOUR, the colour and data-drive set-up: the first record of COLOUR.SET edited in place.
// Page Up stores, applies and edits again in the new colours; any other ending applies the
// values and returns, with the settings table open.
#include "layout/tape_layout.h"
#include "program/program.h"

void Program::COLOUR() {
  Procedure running(rt, "COLOUR");
  for (;;) {
    table.use(tapes::settings_table, tapes::settings_fields(), UseMode::read_if_read_only);
    forms.clear();
    table.go_top();
    screen.box(1, 0, 22, 79, FRAME);
    screen.say(3, 1, LINE1);
    screen.say(20, 1, LINE1);
    screen.say(21, 18, "     Page Up=Test   Page Down=End");
    screen.say(2, 32, "Colour Set Up");
    screen.say(7, 29, "Text:");
    forms.get(field(table, "SYA"));
    screen.say(9, 29, "Inputs:");
    forms.get(field(table, "ENH"));
    screen.say(11, 29, "Input Background:");
    forms.get(field(table, "BAK"));
    screen.say(13, 29, "Border:");
    forms.get(field(table, "BOR"));
    screen.say(15, 29, "Data Drive:");
    forms.get(field(table, "DAT"));
    screen.say(18, 29, "Test?");
    forms.get(field(table, "TES"));
    forms.read();
    forms.clear_gets();
    BEE = forms.lastkey();
    S = table.text("SYA");
    DD = table.text("DAT");
    E = table.text("ENH");
    BAC = table.text("BAK");
    B = table.text("BOR");
    screen.set_color(colour_string());
    if (BEE != key::page_up) return;
  }
}
