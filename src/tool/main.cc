// spoolchronicle-tool: the catalogue outside the program. One subcommand per file; see
// commands.h.
#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>
#include <sstream>
#include <string>

#include "tool/commands/commands.h"
#include "tool/shared/output_file.h"
#include "tool/shared/tool.h"

namespace {

// The first word of the command line that is no option and no option's value: the command
// the user meant, when it is none the tool knows ("" when there is no such word).
std::string unknown_command(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "-C" || word == "--folder" || word == "--drive") {
      ++i;
      continue;
    }
    if (word.empty() || word[0] == '-') continue;
    for (const CLI::App* command : app.get_subcommands({}))
      if (command->check_name(word)) return "";
    return word;
  }
  return "";
}

std::string command_names(const CLI::App& app) {
  std::string names;
  for (const CLI::App* command : app.get_subcommands({}))
    names += (names.empty() ? "" : ", ") + command->get_name();
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  // Transliteration needs a UTF-8 locale; the rest of the tool does not depend on it.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  tool::hold_standard_streams();
  CLI::App app(
      "The SpoolChronicle catalogue outside the program: export, import, find, init, check, "
      "repair, backups, restore, jcard, shell-labels, edit, delete.",
      "spoolchronicle-tool");
  app.require_subcommand(1);
  app.set_version_flag("--version", "spoolchronicle-tool " SPOOL_VERSION);
  int status = tool::kDone;
  tool::Place place;
  tool::add_place_options(app, place);
  tool::add_export_command(app, place, status);
  tool::add_import_command(app, place, status);
  tool::add_find_command(app, place, status);
  tool::add_init_command(app, status);
  tool::add_check_command(app, place, status);
  tool::add_repair_command(app, place, status);
  tool::add_backups_command(app, place, status);
  tool::add_restore_command(app, place, status);
  tool::add_jcard_command(app, place, status);
  tool::add_shell_labels_command(app, place, status);
  tool::add_edit_command(app, place, status);
  tool::add_delete_command(app, place, status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (const std::string word = unknown_command(app, argc, argv);
        !word.empty() && app.get_subcommands().empty()) {
      std::fprintf(stderr, "spoolchronicle-tool: %s: no such command (the commands: %s)\n",
                   tool::visible(word).c_str(), command_names(app).c_str());
      return tool::kBadUsage;
    }
    // The help and the usage messages are lines for a person too.
    std::ostringstream help, usage;
    const int code = app.exit(e, help, usage);
    std::fputs(tool::visible(usage.str(), true).c_str(), stderr);
    try {
      tool::Output out;
      out.write(help.str());
      out.finish();
    } catch (const tool::ToolError& failed) {
      std::fprintf(stderr, "spoolchronicle-tool: %s\n", tool::visible(failed.what()).c_str());
      return failed.status;
    }
    return code == 0 ? tool::kDone : tool::kBadUsage;
  } catch (const tool::ToolError& e) {
    std::fflush(stdout);
    // A fault with a place in a file stands alone, FILE:LINE:COLUMN: what.
    std::fprintf(stderr, "%s%s\n",
                 e.located ? "" : "spoolchronicle-tool: ", tool::visible(e.what()).c_str());
    return e.status;
  }
  return status;
}
