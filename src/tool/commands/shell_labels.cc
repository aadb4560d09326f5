// shell-labels: runs spoolchronicle-shell-labels, which draws the labels for the cassette
// shells (with cairo and Pango, which this command does not link), with the catalogue
// folder given before the command name and every argument after it.
#include "tool/commands/commands.h"
#include "tool/shared/helper_program.h"

namespace tool {

void add_shell_labels_command(CLI::App& app, Place& place, int& status) {
  add_helper_command(
      app, place, status, "shell-labels", "spoolchronicle-shell-labels",
      "print labels for the cassette shells, side A and side B, on label sheets, as a PDF "
      "document (shell-labels --help for its options)");
}

}  // namespace tool
