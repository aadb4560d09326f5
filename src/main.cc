// SpoolChronicle: a catalogue of audio cassette tapes, on the terminal.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

// An argument as it may be shown on a terminal: control characters (C0, DEL, and C1 in
// UTF-8) as "?".
std::string shown(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const bool c1 = c == 0xC2 && next >= 0x80 && next < 0xA0;
    if (c1) ++i;
    out += c < 0x20 || c == 0x7F || c1 ? '?' : static_cast<char>(c);
  }
  return out;
}

// Writes an answer on standard output: 0 when all of it went out, else 2 with the cause.
int answer(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "spoolchronicle: standard output: %s\n", std::strerror(errno));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the terminal or any file is touched.
  if (argc == 2 && std::string_view(argv[1]) == "--help") return answer(kHelp);
  if (argc == 2 && std::string_view(argv[1]) == "--version")
    return answer("spoolchronicle " SPOOL_VERSION "\n");
  if (argc > 1) {
    std::fprintf(stderr,
                 "spoolchronicle: takes no arguments, not \"%s\" (try spoolchronicle --help)\n",
                 shown(argv[1]).c_str());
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
