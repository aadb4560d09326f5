// The tape table of a catalogue folder and its backups as backups and restore number them.
#pragma once

#include <string>
#include <vector>

#include "services/table/backup.h"

namespace tool {

// The host path of KESTREL.DAT in `folder`, found in any case.
std::string table_path(const std::string& folder);
// The backups of the table at `table`, newest first: number 1 is the first.
std::vector<BackupFile> backups_newest_first(const std::string& table);

}  // namespace tool
