#include "tool/shared/backup_list.h"

#include <algorithm>

#include "layout/tape_layout.h"
#include "services/dos/dos.h"
#include "tool/shared/tool.h"

namespace tool {

std::string table_path(const std::string& folder) {
  Dos dos({{"SPOOL_DRIVE_C", folder}});
  Failure failure;
  auto path = dos.resolve("C:" + std::string(tapes::table_name), failure);
  if (!path) throw ToolError(kBadUsage, folder + ": " + failure.cause);
  return *path;
}

std::vector<BackupFile> backups_newest_first(const std::string& table) {
  std::vector<BackupFile> backups = list_backups(table);
  std::reverse(backups.begin(), backups.end());
  return backups;
}

}  // namespace tool
