// delete NUMBER: one tape out of the table, shown first (its fields by their readable
// names, as export --names readable writes them) and asked about (or --yes), the table
// written without it all or nothing, with a backup first. Refused while the program has
// the table (exit status 3).
#include <CLI/CLI.hpp>

#include "tool/commands/commands.h"
#include "tool/shared/column_names.h"
#include "tool/shared/output_file.h"
#include "tool/shared/records.h"
#include "tool/shared/tape_change.h"

namespace tool {
namespace {

struct DeleteOptions {
  TapeChoice choice;
  bool yes = false;
};

void run_delete(const Place& place, const DeleteOptions& options, int& status) {
  LockedCatalogue catalogue(place);
  const Table& table = catalogue.table();
  const long n = catalogue.find(options.choice);
  const TextCodec code_page(table.language_driver());
  const std::string number(trim(options.choice.number));
  Output out;
  out.line("Record " + std::to_string(n) + ":");
  std::string text;
  for (int f = 0; f < table.field_count(); ++f) {
    text.clear();
    field_text_of(table, n, f, code_page, text);
    if (!text.empty())
      out.line("  " + visible(readable_name(table.field_spec(f).name)) + ": " + visible(text));
  }
  if (!options.yes && !answered_yes(out, "Delete tape " + visible(number) + "? [y/N] ", false)) {
    out.line("Nothing deleted: not confirmed (--yes confirms).");
    out.finish();
    status = kFindings;
    return;
  }
  out.before_change();
  const std::string kept = catalogue.rewrite(n, std::nullopt, out);
  out.line("Deleted tape " + visible(number) + " (record " + std::to_string(n) + ") from " +
           visible(catalogue.path()) + ".");
  if (!kept.empty()) out.line("The table as it was kept as " + visible(kept) + ".");
  out.finish_after_change();
  status = kDone;
}

}  // namespace

void add_delete_command(CLI::App& app, Place& place, int& status) {
  auto options = std::make_shared<DeleteOptions>();
  CLI::App* command = app.add_subcommand("delete", "take one tape out of the table");
  add_place_options(*command, place);
  command->add_option("NUMBER", options->choice.number, "the tape's number")->required();
  command
      ->add_option("--record", options->choice.record,
                   "which record, where several tapes have the number")
      ->check(CLI::PositiveNumber);
  command->add_flag("-y,--yes", options->yes, "delete without asking");
  command->callback([&place, &status, options] { run_delete(place, *options, status); });
}

}  // namespace tool
