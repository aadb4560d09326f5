// SC140, the main procedure: start-up, the main menu and the exit sequence.
#include "common/values.h"
#include "layout/tape_layout.h"
#include "program/program.h"

void Program::SC140() {
  Procedure running(rt, "SC140");
  set_furniture();
  forms.clear();

  // The date check: DATE and TIME while the two-digit year reads "80".
  while (rt.dos.date_mmddyy().substr(6, 2) == "80") {
    forms.clear();
    // Both commands run again until the year, characters 7 and 8 of mm/dd/yy, is no longer 80.
    rt.run("DATE");
    rt.run("TIME");
  }
  forms.clear();

  // Read before the drive prompt, because DD from the settings is the answer the prompt offers for
  // editing.
  table.use(tapes::settings_table, tapes::settings_fields(), UseMode::read_if_read_only);
  DD = table.text("DAT");
  S = table.text("SYA");
  E = table.text("ENH");
  BAC = table.text("BAK");
  B = table.text("BOR");

  // The drive prompt, in the colours the screen service starts with.
  message_box(75);
  screen.say(11, 25, "Disk Drive For Data?");
  forms.get(13, 34, var(DD), "X");
  forms.read();
  forms.clear_gets();

  forms.clear();
  // Fixed colours for the title screen; the stored ones first apply when main_menu sets
  // colour_string().
  screen.set_color("w/b,w/n,b");
  forms.clear();
  title_screen();
  rt.display.show(screen);
  // Has to follow the drive prompt, since the table and index paths are built from DD.
  open_catalogue();

  for (;;) {
    main_menu();
    switch (static_cast<int>(SELECTNUM)) {
      case 0:
        exit_sequence();
        return;
      case 1:
        add_tapes();
        break;
      case 2:
        SPLUP();
        break;
      case 3:
        SPLDEL();
        break;
      case 4:
        SPLLNL();
        break;
      case 5:
        SPLUTIL();
        break;
      // A 6 passes selection_prompt(6) but has no case, so the loop just draws the menu again.
      default:
        break;
    }
  }
}

void Program::main_menu() {
  screen.set_color(colour_string());
  forms.clear();
  forms.set_bell(false);
  menu_frame();
  screen.say(2, 6, rt.dos.date_mmddyy());
  screen.say(2, 26, "S P O O L   C H R O N I C L E");
  menu_choices(29, {" 0. Exit", " 1. Add Tape   ", " 2. Update Tape   ", " 3. Delete Tape   ",
                    " 4. Labels & Listings", " 5. Utilities"});
  selection_prompt(6);
}

void Program::selection_prompt(int highest) {
  // Starts out of range so that the loop asks at least once: with highest 6 it starts at 7, and
  // any number outside 0 to 6 is asked for again.
  SELECTNUM = highest + 1;
  while (SELECTNUM < 0 || SELECTNUM > highest) {
    SELECT = ' ';
    screen.say(21, 31, "Selection : : ");
    forms.get(21, 42, var(SELECT), "#");
    forms.read();
    forms.clear_gets();
    SELECTNUM = val(SELECT);
  }
}

// The table stays open through the closing title screen and pause, and is closed last, after the
// cleared screen has been shown in its final colours.
void Program::exit_sequence() {
  screen.set_color("w/b,w/n,b");
  forms.clear();
  title_screen();
  counted_pause(XXX, 2500);
  screen.set_color("w/n,w/n,n");
  forms.clear();
  rt.display.show(screen);
  table.close();
}
