// spoolchronicle-tool: the catalogue outside the program. One subcommand per file; see
// commands.h.
#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>
#include <sstream>

#include "tool/commands.h"
#include "tool/output_file.h"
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
    std::fprintf(stderr, "spoolchronicle-tool: %s\n", tool::visible(e.what()).c_str());
    return e.status;
  }
  return status;
}
