// SpoolChronicle: a catalogue of audio cassette tapes, on the terminal.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "program/program.h"
#include "services/runtime/runtime.h"

namespace {

constexpr const char* kHelp =
    "Usage: spoolchronicle\n"
    "A full-screen catalogue of audio cassette tapes, in this terminal.\n"
    "\n"
    "Start it in a catalogue folder (one that holds COLOUR.SET; make one with\n"
    "\"spoolchronicle-tool init FOLDER\"). It takes no arguments: the settings are in\n"
    "COLOUR.SET and the environment variables of spoolchronicle(1).\n"
    "\n"
    "  --help     show this and exit\n"
    "  --version  show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before the terminal or any file is touched.
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts("spoolchronicle " SPOOL_VERSION);
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr,
                 "spoolchronicle: takes no arguments, not \"%s\" (try spoolchronicle --help)\n",
                 argv[1]);
    return 2;
  }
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
  std::fputs(rt.ending_note().c_str(), stderr);
  return status;
}
