// The writing commands' way to change a tape table whole (restore, repair, edit, delete): the
// program's lock taken on the table first (through the dos service's file system, as every
// write) (refused, "in use", while the program has it open), the table as it stood kept in
// BACKUP, the new bytes written beside it and renamed over it. Programs that take no lock may
// write meanwhile: what the table was when the lock was taken is proven again just before the
// rename, and the new bytes go in only while it holds.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "services/dos/dos.h"
#include "services/dos/file_system.h"
#include "tool/shared/table_proof.h"

namespace tool {

class LockedTable {
 public:
  // Opens the table at `path` and takes the program's exclusive lock on it. Throws
  // ToolError: kInUse while another program holds it, kBadUsage when it cannot be opened.
  LockedTable(FileSystem& fs, std::string path);
  ~LockedTable();
  LockedTable(const LockedTable&) = delete;
  LockedTable& operator=(const LockedTable&) = delete;
  const std::string& path() const { return path_; }
  // The table as it was when the lock was taken; a command adds the bytes it showed.
  TableProof& proof() { return *proof_; }

  // Keeps the table as it stands in BACKUP (SPOOL_BACKUPS of them, by `dos`'s clock), then
  // puts `bytes` in its place, all or nothing. Returns the backup's path ("" when none are
  // kept). Throws ToolError when it cannot, or when the proof fails before the rename (in
  // use): the table is then as it was.
  std::string replace(std::string_view bytes, const Dos& dos);
  // The same with the new bytes written by `write` block by block (it returns false, with
  // `failure` filled, to give up: nothing is then changed).
  std::string replace(const std::function<bool(FileReplacement&, Failure&)>& write, const Dos& dos);

 private:
  FileSystem& fs_;
  std::string path_;
  int fd_ = -1;
  std::optional<TableProof> proof_;
  int new_fd_ = -1;  // the new table, locked in its turn until the command ends
};

}  // namespace tool
