// check: everything odd about the tape table, the settings and the index files, one
// finding a line with where it is; changes nothing. Exit status 0 clean, 1 findings, 2
// when the tape table cannot be read at all. Of each kind of finding the first hundred are
// listed and the rest counted on one line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "tool/commands/commands.h"
#include "tool/shared/output_file.h"
#include "tool/shared/table_check.h"
#include "tool/shared/tool.h"

namespace tool {
namespace {

int status_of(const CatalogueCheck& check) {
  if (!check.table_readable) return kBadUsage;
  return check.clean() ? kDone : kFindings;
}

void print_text(const CatalogueCheck& check, Output& out) {
  size_t findings = 0, notes = 0;
  for (const Finding& f : check.findings) {
    out.print("%s, %s: %s%s\n", f.file.c_str(), f.where.c_str(), f.what.c_str(),
              f.info ? " (information)" : "");
    (f.info ? notes : findings) += f.more ? f.more : 1;
  }
  if (!check.table_readable)
    out.print("the tape table cannot be read\n");
  else if (findings == 0)
    out.print("clean%s\n", notes ? "" : ": nothing odd found");
  else
    out.print("%zu finding%s\n", findings, findings == 1 ? "" : "s");
}

void print_json(const std::string& folder, const CatalogueCheck& check, Output& to) {
  nlohmann::json out;
  out["folder"] = folder;
  out["readable"] = check.table_readable;
  out["clean"] = check.clean();
  out["findings"] = nlohmann::json::array();
  for (const Finding& f : check.findings) {
    out["findings"].push_back({{"file", f.file},
                               {"where", f.where},
                               {"kind", f.kind},
                               {"what", f.what},
                               {"info", f.info}});
    if (f.more) out["findings"].back()["more"] = f.more;
  }
  to.write(out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace

void add_check_command(CLI::App& app, Place& place, int& status) {
  auto json = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand(
      "check", "report everything odd about the table, the settings and the index files");
  add_place_options(*command, place);
  command->add_flag("--json", *json, "the findings as JSON, for scripts");
  command->callback([&place, &status, json] {
    const Dos dos = place_settings(place);
    const std::string folder = place_folder(place, dos);
    const CatalogueCheck check = check_catalogue(folder, pdf_folder(dos));
    Output out(*json ? Output::Kind::data : Output::Kind::person);
    if (*json)
      print_json(folder, check, out);
    else
      print_text(check, out);
    out.finish();
    status = status_of(check);
  });
}

}  // namespace tool
