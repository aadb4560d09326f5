// The tape procedures, until they are built: back to the main menu.
#include "shell/program.h"

void Program::add_tapes() { forms.clear(); }
void Program::KESFMT() {}
void Program::SPLUP() { forms.clear(); }
void Program::SPLDEL() { forms.clear(); }
Program::Lookup Program::title_lookup(std::string_view, std::string_view, double&) {
  return Lookup::no_answer;
}
