// shell-labels: runs spoolchronicle-shell-labels, which draws the labels for the cassette
// shells (with cairo and Pango, which this command does not link), with the catalogue
// folder given before the command name and every argument after it.
#include <CLI/CLI.hpp>

#include "tool/commands/commands.h"
#include "tool/shared/helper_program.h"
#include "tool/shared/tool.h"

namespace tool {

void add_shell_labels_command(CLI::App& app, Place& place, int& status) {
  CLI::App* command = app.add_subcommand(
      "shell-labels",
      "print labels for the cassette shells, side A and side B, on label sheets, as a PDF "
      "document (shell-labels --help for its options)");
  command->prefix_command();
  command->set_help_flag();
  command->callback([command, &place, &status] {
    status = kBadUsage;
    run_helper("spoolchronicle-shell-labels", place, command->remaining());
  });
}

}  // namespace tool
