// SPLLNL, Labels and listings: the custom-index question, the menu, one print job, and
// back to the main menu in title order whatever was chosen.
#include "layout/tape_layout.h"
#include "program/program.h"

void Program::SPLLNL() {
  Procedure running(rt, "SPLLNL");
  set_furniture();
  forms.clear();
  forms.set_bell(false);
  SELECTN = 'N';  // one character, so its field is one position wide
  message_box();
  screen.say(11, 27, "Use Custom Index?");
  forms.get_answer(13, 34, var(SELECTN), "YN");
  forms.read();
  forms.clear_gets();
  bool custom = SELECTN == "Y";
  if (custom) {
    table.use(on_data_drive(tapes::table_name), tapes::tape_fields(), UseMode::hold_lock);
    table.set_index(on_data_drive(tapes::custom_index));
    table.go_top();
  }
  forms.clear();
  menu_frame();
  screen.say(2, 25, "L A B E L S  &  L I S T I N G S");
  menu_choices(27, {" 0. Exit To Main Menu", " 1. Complete Listing", " 2. Complete Catalog",
                    " 3. Front Labels", " 4. Case Labels"});
  selection_prompt(4);
  switch (static_cast<int>(SELECTNUM)) {
    case 0:
      forms.clear();
      break;
    case 1:
      complete_listing();
      break;
    case 2:
      complete_catalogue();
      break;
    case 3:
      front_labels();
      return;
    case 4:
      case_labels();
      return;
    default:
      break;
  }
  if (custom) back_to_title_order();
}
