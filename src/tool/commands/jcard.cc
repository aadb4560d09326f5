// jcard: runs spoolchronicle-jcard, which draws the cards (with cairo and Pango, which
// this command does not link), with the catalogue folder given before the command name and
// every argument after it.
#include <CLI/CLI.hpp>

#include "tool/commands/commands.h"
#include "tool/shared/helper_program.h"
#include "tool/shared/tool.h"

namespace tool {

void add_jcard_command(CLI::App& app, Place& place, int& status) {
  CLI::App* command =
      app.add_subcommand("jcard",
                         "print J-cards, the cassette case's folded insert, as a PDF document "
                         "(jcard --help for its options)");
  command->prefix_command();
  command->set_help_flag();
  command->callback([command, &place, &status] {
    status = kBadUsage;
    run_helper("spoolchronicle-jcard", place, command->remaining());
  });
}

}  // namespace tool
