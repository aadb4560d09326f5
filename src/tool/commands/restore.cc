// restore N | NAME: puts a backup back as the tape table (N as backups numbers them, or
// the backup's file name), keeping the table as it stands as a backup in its turn.
// Refused while the program has the table open (exit status 3). The index files are
// brought in step with the table put back.
#include <fcntl.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "layout/tape_layout.h"
#include "services/table/dbf_file.h"
#include "services/table/index_file.h"
#include "tool/commands/commands.h"
#include "tool/shared/backup_list.h"
#include "tool/shared/output_file.h"
#include "tool/shared/table_check.h"
#include "tool/shared/table_replacement.h"
#include "tool/shared/tool.h"

namespace tool {
namespace {

BackupFile chosen(const std::vector<BackupFile>& backups, const std::string& which) {
  const bool number = !which.empty() && which.find_first_not_of("0123456789") == std::string::npos;
  if (number) {
    const unsigned long n = std::stoul(which.substr(0, 9));
    if (n >= 1 && n <= backups.size()) return backups[n - 1];
    throw ToolError(kBadUsage, "no backup numbered " + which + " (see backups)");
  }
  const std::string name = which.substr(which.find_last_of('/') + 1);
  for (const BackupFile& b : backups)
    if (b.name == name) return b;
  throw ToolError(kBadUsage, "no backup named " + name + " (see backups)");
}

// The backup's bytes into the new table, a block at a time.
bool copy_backup(FileSystem& fs, const std::string& path, FileReplacement& out, Failure& failure) {
  const int fd = open_plain(fs, path, O_RDONLY, failure, "read");
  if (fd < 0) return false;
  const off_t size = fs.size(fd);
  std::string block(size_t{1} << 20, '\0');
  int err = size < 0 ? errno : 0;
  bool ok = true;
  for (off_t at = 0; ok && err == 0 && at < size;) {
    const size_t n =
        static_cast<size_t>(std::min<off_t>(size - at, static_cast<off_t>(block.size())));
    err = read_at(fs, fd, block.data(), n, at);
    if (err == 0) ok = out.write(std::string_view(block.data(), n), failure);
    at += static_cast<off_t>(n);
  }
  fs.close(fd);
  if (err != 0) failure = host_failure(err, path, "read");
  return ok && err == 0;
}

void run_restore(const Place& place, const std::string& which) {
  const Dos dos = place_settings(place);
  FileSystem& fs = dos.file_system();
  const std::string folder = place_folder(place, dos);
  const std::string table = table_path(folder);
  const BackupFile backup = chosen(backups_newest_first(table), which);
  Output out;
  LockedTable locked(fs, table);
  // Only a backup that opens as a tape table goes back.
  Failure failure;
  auto file = DbfFile::open(fs, backup.path, failure, -1, false, true);
  if (!file) throw ToolError(kBadUsage, backup.path + ": " + failure.cause + ": nothing changed");
  for (const FieldNeed& need : tapes::tape_fields()) {
    const int field = find_field(*file, need.name);
    if (field < 0 || file->field_spec(field).type != need.type)
      throw ToolError(kBadUsage, backup.path + ": no field " + need.name + ": nothing changed");
  }
  const long tapes = file->count();
  file.reset();
  out.before_change();
  const std::string kept =
      locked.replace([&](FileReplacement& replacement,
                         Failure& f) { return copy_backup(fs, backup.path, replacement, f); },
                     dos);
  out.print("restored %s as %s: %ld tape%s\n", backup.name.c_str(), table.c_str(), tapes,
            tapes == 1 ? "" : "s");
  if (!kept.empty()) out.print("the table as it was kept as %s\n", kept.c_str());
  refresh_indexes(fs, folder, table, out);
  out.finish_after_change();
}

}  // namespace

void add_restore_command(CLI::App& app, Place& place, int& status) {
  auto which = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(
      "restore", "put a backup back as the table; the table as it is becomes a backup");
  add_place_options(*command, place);
  command->add_option("BACKUP", *which, "its number in backups (1 the newest) or its file name")
      ->required();
  command->callback([&place, &status, which] {
    run_restore(place, *which);
    status = kDone;
  });
}

}  // namespace tool
