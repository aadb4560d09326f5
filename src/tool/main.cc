// spoolchronicle-tool: the catalogue outside the program. One subcommand per file; see
// commands.h.
#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>

#include "tool/commands.h"
#include "tool/tool.h"

int main(int argc, char** argv) {
  // Transliteration needs a UTF-8 locale; the rest of the tool does not depend on it.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  CLI::App app(
      "The SpoolChronicle catalogue outside the program: export, import, find, init, check, "
      "repair, backups, restore, jcard.",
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
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? tool::kDone : tool::kBadUsage;
  } catch (const tool::ToolError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "spoolchronicle-tool: %s\n", e.what());
    return e.status;
  }
  return status;
}
