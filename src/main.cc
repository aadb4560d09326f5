// SpoolChronicle: a catalogue of audio cassette tapes, on the terminal.
#include <cstdio>
#include <cstdlib>

#include "program/program.h"
#include "services/runtime/runtime.h"

int main() {
  Dos dos;
  if (!dos.refused().empty()) {  // before the screen starts, so it can be read
    std::fprintf(stderr, "spoolchronicle: %s\n", dos.refused().c_str());
    return 2;
  }
  auto display = make_terminal_display();
  Runtime rt(*display, dos);
  int status = 0;
  try {
    Program program(rt);
    program.SC140();
  } catch (const ProgramQuit& quit) {
    if (quit.orderly) {
      try {
        rt.table.close();
      } catch (const ProgramQuit&) {
        // A report of the closing that no one can answer (the terminal is gone): the table
        // was synced and its files written as far as they could be before it was asked.
      }
    }
    status = quit.status;
  }
  display.reset();  // the terminal back in its normal state
  return status;
}
