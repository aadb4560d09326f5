// SPLUTIL, the Utilities menu: the custom index on tape number or artist, Find Tape, Find
// Tune and Set Defaults. Every choice but Set Defaults ends the procedure.
#include "layout/tape_layout.h"
#include "program/program.h"

void Program::SPLUTIL() {
  Procedure running(rt, "SPLUTIL");
  for (;;) {
    set_furniture();
    forms.clear();
    forms.set_bell(false);
    menu_frame();
    screen.say(2, 32, "U T I L I T I E S");
    menu_choices(27, {" 0. Exit To Main Menu", " 1. Index On Tape Number", " 2. Index On Artist",
                      " 3. Find Tape!", " 4. Find Tune!", " 5. Set Defaults"});
    selection_prompt(5);
    switch (static_cast<int>(SELECTNUM)) {
      case 0:
        forms.clear();
        return;
      case 1:
        build_custom_index("TNUM");
        return;
      case 2:
        build_custom_index("STAR");
        return;
      case 3:
        find_tape();
        return;
      case 4:
        find_tune();
        return;
      default:
        COLOUR();
        open_catalogue();
        break;
    }
  }
}

void Program::build_custom_index(std::string_view key) {
  table.index_on(key, on_data_drive(tapes::custom_index));
  table.go_top();
  back_to_title_order();
}
