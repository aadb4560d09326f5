// backups: each backup of the tape table, newest first and numbered for restore, with its
// time, its tape count and the titles it holds that the table now lacks.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <set>

#include "services/table/backup.h"
#include "services/table/dbf_file.h"
#include "services/table/index_file.h"
#include "tool/commands/commands.h"
#include "tool/shared/backup_list.h"
#include "tool/shared/output_file.h"
#include "tool/shared/records.h"
#include "tool/shared/text_codec.h"
#include "tool/shared/tool.h"

namespace tool {
namespace {

// Each title of a table and how many tapes hold it; nothing when the table does not open
// (`failure` then says why).
std::optional<std::map<std::string, long>> titles_of(const std::string& path,
                                                     unsigned char& language, Failure& failure) {
  auto table = DbfFile::open(tool_file_system(), path, failure, -1, false, true);
  if (!table) return std::nullopt;
  language = table->language();
  const int title = find_field(*table, "TITLE");
  std::map<std::string, long> titles;
  for (long n = 1; n <= table->count() && title >= 0; ++n)
    ++titles[std::string(trim_right(table->field_bytes(n, title)))];
  return titles;
}

void run_backups(const Place& place) {
  const Dos dos = place_settings(place);
  const std::string folder = place_folder(place, dos);
  const std::string table = table_path(folder);
  const std::vector<BackupFile> backups = backups_newest_first(table);
  Output out;
  if (backups.empty()) {
    out.print("no backups in %s\n", backup_folder(table).c_str());
    out.finish();
    return;
  }
  unsigned char language = 1;
  Failure now_failure;
  const auto now = titles_of(table, language, now_failure);
  int number = 0;
  for (const BackupFile& b : backups) {
    const Clock& t = b.time;
    unsigned char backup_language = 1;
    Failure failure;
    const auto held = titles_of(b.path, backup_language, failure);
    out.print("%3d  %04d-%02d-%02d %02d:%02d:%02d  %s  ", ++number, t.year, t.month, t.day, t.hour,
              t.minute, t.second, b.name.c_str());
    if (!held) {
      out.print("does not open as a table\n");
      continue;
    }
    long tapes = 0;
    for (const auto& [title, count] : *held) tapes += count;
    out.print("%ld tape%s\n", tapes, tapes == 1 ? "" : "s");
    const TextCodec code_page(backup_language);
    std::string lacking;
    for (const auto& [title, count] : *held) {
      if (title.empty() || (now && now->count(title))) continue;
      lacking += (lacking.empty() ? "" : ", ") + ("\"" + visible(code_page.decode(title)) + "\"") +
                 (count > 1 ? " (" + std::to_string(count) + " tapes)" : "");
    }
    if (!now)
      out.print(
          "     (the table now cannot be read%s)\n",
          now_failure.cause.ends_with(kNotPlainFile) ? (": " + now_failure.cause).c_str() : "");
    else if (!lacking.empty())
      out.print("     not in the table now: %s\n", lacking.c_str());
  }
  out.finish();
}

}  // namespace

void add_backups_command(CLI::App& app, Place& place, int& status) {
  CLI::App* command =
      app.add_subcommand("backups", "list the backups of the table, newest first, for restore");
  add_place_options(*command, place);
  command->callback([&place, &status] {
    run_backups(place);
    status = kDone;
  });
}

}  // namespace tool
