// Find Tune: the typed song sought in each of the twenty song positions in turn, each pass
// from the first tape in title order and stopping at its first match; the tape a pass stops
// on is shown when its number is positive. The passes that follow one another without a
// wait are answered from one reading of the records, made as the first of them starts:
// nothing is shown and no key is read between them. After a shown form the records are
// read again, since the user may have changed the tape, and other software the table,
// meanwhile: each pass finds what the table holds when it runs.
#include <cstddef>
#include <vector>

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

  std::vector<int> positions;
  for (std::string_view song : tapes::songs) positions.push_back(table.field(song));
  // The record each pass from `read_from` on stops at (0: the end position), as read when
  // the first of them started; empty when the records are to be read again.
  std::vector<long> stops;
  size_t read_from = 0;
  for (size_t k = 0; k < positions.size(); ++k) {
    table.go_top();
    if (stops.empty()) {
      read_from = k;
      const std::vector<int> rest(positions.begin() + static_cast<std::ptrdiff_t>(k),
                                  positions.end());
      stops = table.first_equal(rest, SELECTN, [this] { rt.loop_turn(); });
    }
    table.go_to(stops[k - read_from]);  // where LOCATE FOR from the top stops
    if (table.number("TNUM") > 0) {
      tape_display(" Found! ", LowerRule::none);
      forms.read();
      forms.clear_gets();
      stops.clear();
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
