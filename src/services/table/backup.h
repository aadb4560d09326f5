// Backups of a table file, kept before the table is replaced whole (a pack, an import, a
// repair, a restore), so that no wrong key loses a tape for good.
//
// A backup is the file as it stood, given a second name (a hard link, no copy) in the
// folder BACKUP beside the table (found in any case, made when missing), named by the
// program's clock: KESTREL.DAT gives KESTREL-20241215-103000.DAT; a name already taken
// gets -2, -3, ... before the extension, and nothing is ever overwritten. The clock only
// names them: they are ordered by when they were made (the host's change time of each,
// made later than every other backup's), so a clock set back never makes the newest look
// old. Made before the
// new file is renamed over the table, the link names the old file whole; once the rename
// is done it is the only name left for it, and nothing writes to it any more. Where the
// folder allows no second name (a FAT drive), the backup is a copy, written under the name
// and ".part" and renamed to the name once whole.
//
//   TableBackup backup(fs, table_path, dos.backups());
//   if (!backup.make(dos.now(), failure)) { report(failure); return; }  // no replacement
//   ... write the new file and rename it over the table ...
//   if (replaced) backup.keep();  // else it goes: destroyed unkept, it removes its link
//
// Only the newest `keep` backups stay (SPOOL_BACKUPS); with 0 nothing is made or removed.
// Pruning removes only regular files whose names are backup names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/dos/dos.h"
#include "services/dos/file_system.h"

struct BackupFile {
  std::string path;         // host path
  std::string name;         // the file's name in BACKUP
  Clock time;               // from the name
  int serial = 1;           // 1, or the -N that made the name free
  struct timespec made {};  // when it was made (the host's change time)
};

class TableBackup {
 public:
  // `table` is the host path of the table file; `keep` how many backups stay.
  TableBackup(FileSystem& fs, std::string table, long keep);
  ~TableBackup();
  TableBackup(const TableBackup&) = delete;
  TableBackup& operator=(const TableBackup&) = delete;

  // Links the table as it stands now into BACKUP (does nothing when keep is 0). False,
  // with `failure` filled, when the backup cannot be made: the table must not be replaced.
  bool make(const Clock& now, Failure& failure);
  // The table was replaced: the backup stays, and the oldest ones beyond `keep` go.
  void keep();
  // The backup's host path ("" when none was made).
  const std::string& path() const { return path_; }

 private:
  FileSystem& fs_;
  std::string table_;
  long keep_;
  std::string folder_;
  std::string path_;
  bool made_folder_ = false;
  bool kept_ = false;
};

// The BACKUP folder beside the table at `table` (host path), as it is or would be named.
std::string backup_folder(const std::string& table);
// The backups of the table at `table`, oldest made first (by when they were made, then by
// the time in the name and -N).
std::vector<BackupFile> list_backups(const std::string& table);
// The name a backup of `table_name` ("KESTREL.DAT") made at `time` gets, `serial` > 1
// adding "-serial".
std::string backup_name(const std::string& table_name, const Clock& time, int serial = 1);
// Reads a backup's name back: nothing when it is not a backup of `table_name`.
std::optional<BackupFile> parse_backup_name(const std::string& table_name, const std::string& name);
