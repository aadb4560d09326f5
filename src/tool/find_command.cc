// find: the tapes with a text in their title, artist or any song.
#include <CLI/CLI.hpp>

#include "tool/commands.h"
#include "tool/tool.h"

namespace tool {

void add_find_command(CLI::App& app, Place& place, int& status) {
  CLI::App* command = app.add_subcommand("find", "find the tapes with TEXT in them");
  add_place_options(*command, place);
  command->callback([&status] { status = kBadUsage; });
}

}  // namespace tool
