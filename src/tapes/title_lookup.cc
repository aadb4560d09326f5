// The title lookup dialog of Update, Delete and Find Tape: the title typed in the message
// box, sought in the title index; a miss shows the caller's not-found text for a pause.
#include "program/program.h"

Program::Lookup Program::title_lookup(std::string_view prompt, std::string_view not_found,
                                      double& counter) {
  forms.clear();
  SELECTN = std::string(30, ' ');
  message_box();
  screen.say(11, 20, prompt);
  screen.say(13, 20, " (Return To Exit)");
  forms.get(11, 43, var(SELECTN), std::string(30, 'X'));
  forms.read();
  forms.clear_gets();
  if (SELECTN == std::string(30, ' ')) return Lookup::no_answer;
  table.seek(SELECTN);
  if (table.number("TNUM") <= 0) {
    screen.say(11, 20, not_found);
    screen.say(13, 20, " (Check Spelling)");
    counted_pause(counter, 1000);
    return Lookup::not_found;
  }
  return Lookup::found;
}
