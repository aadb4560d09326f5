// Find Tune: the typed song sought in each of the twenty song positions in turn, each pass
// from the first tape in title order and stopping at its first match; the tape a pass stops
// on is shown when its number is positive. The table answers the twenty passes from one
// scan, which it remembers until a shown form writes to it.
#include "layout/tape_layout.h"
#include "program/program.h"

void Program::find_tune() {
  forms.clear();
  SELECTN = std::string(30, ' ');
  message_box();
  screen.say(11, 20, "     Tune    ?");
  screen.say(13, 20, " (Return To Exit)");
  forms.get(11, 43, var(SELECTN), std::string(30, 'X'));
  forms.read();
  forms.clear_gets();
  if (SELECTN == std::string(30, ' ')) {
    forms.clear();
    return;
  }
  message_box();
  screen.say(11, 20, "       Hang On      ");
  screen.say(13, 20, " This May Take Awhile.");
  rt.display.show(screen);

  for (std::string_view song : tapes::songs) {
    table.go_top();
    table.locate_equal(table.field(song), SELECTN, [this] { rt.loop_turn(); });
    if (table.number("TNUM") > 0) {
      tape_display(" Found! ", LowerRule::none);
      forms.read();
      forms.clear_gets();
      message_box();
      screen.say(11, 20, "       Hang On      ");
      screen.say(13, 20, " Looking For More ... ");
      rt.display.show(screen);
    }
  }
  if (table.number("TNUM") <= 0) {
    message_box();
    screen.say(11, 20, " Search Complete");
    counted_pause(XX, 1000);
    forms.clear();
  }
  table.reindex();
  forms.set_format(nullptr);
  forms.clear();
}
