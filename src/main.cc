// SpoolChronicle: a catalogue of audio cassette tapes, on the terminal.
#include <cstdlib>

#include "services/runtime.h"
#include "shell/program.h"

int main() {
  auto display = make_terminal_display();
  Runtime rt(*display, Dos());
  int status = 0;
  try {
    Program program(rt);
    program.SC140();
  } catch (const ProgramQuit& quit) {
    if (quit.orderly) rt.table.close();
    status = quit.status;
  }
  display.reset();  // the terminal back in its normal state
  return status;
}
