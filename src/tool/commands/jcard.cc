// jcard: runs spoolchronicle-jcard, which draws the cards (with cairo and Pango, which
// this command does not link), with the catalogue folder given before the command name and
// every argument after it.
#include "tool/commands/commands.h"
#include "tool/shared/helper_program.h"

namespace tool {

void add_jcard_command(CLI::App& app, Place& place, int& status) {
  add_helper_command(app, place, status, "jcard", "spoolchronicle-jcard",
                     "print J-cards, the cassette case's folded insert, as a PDF document "
                     "(jcard --help for its options)");
}

}  // namespace tool
