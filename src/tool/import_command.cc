// import: tapes from CSV or JSON appended to the table, all or nothing.
#include <CLI/CLI.hpp>

#include "tool/commands.h"
#include "tool/tool.h"

namespace tool {

void add_import_command(CLI::App& app, Place& place, int& status) {
  CLI::App* command = app.add_subcommand("import", "add tapes from a CSV or JSON file");
  add_place_options(*command, place);
  command->callback([&status] { status = kBadUsage; });
}

}  // namespace tool
