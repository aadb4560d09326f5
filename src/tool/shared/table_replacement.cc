#include "tool/shared/table_replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/dos/file_system.h"
#include "services/table/backup.h"
#include "tool/shared/tool.h"

namespace tool {

LockedTable::LockedTable(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {
  Failure failure;
  fd_ = open_plain(fs_, path_, O_RDWR, failure);
  if (fd_ < 0) throw ToolError(kBadUsage, path_ + ": " + failure.cause + ": nothing changed");
  if (fs_.flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    fs_.close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK)
      throw ToolError(kInUse, path_ + " is in use by another program: nothing written");
    throw ToolError(kBadUsage, path_ + ": " + std::strerror(err));
  }
  try {
    proof_.emplace(fs_, path_);
    // The name opened twice: both times the same file, or another program put one there.
    if (!proof_->same_file(fd_)) proof_->refuse();
  } catch (...) {
    fs_.close(fd_);
    throw;
  }
}

LockedTable::~LockedTable() {
  if (fd_ >= 0) fs_.close(fd_);
  if (new_fd_ >= 0) fs_.close(new_fd_);
}

std::string LockedTable::replace(std::string_view bytes, const Dos& dos) {
  return replace([bytes](FileReplacement& replacement,
                         Failure& failure) { return replacement.write(bytes, failure); },
                 dos);
}

std::string LockedTable::replace(const std::function<bool(FileReplacement&, Failure&)>& write,
                                 const Dos& dos) {
  FileSystem& fs = fs_;
  Failure failure;
  TableBackup backup(fs, path_, dos.backups());
  if (!backup.make(dos.now(), failure)) throw failure_error(failure);
  FileReplacement replacement(fs, path_, FileReplacement::Links::follow);
  if (!replacement.begin(failure) || !write(replacement, failure)) throw failure_error(failure);
  // Unproven, the replacement and the backup go with it.
  proof_->check();
  const bool done = replacement.commit(true, failure);
  if (!replacement.committed()) throw failure_error(failure);
  backup.keep();
  new_fd_ = replacement.release();
  if (!done) throw failure_error(failure);
  return backup.path();
}

}  // namespace tool
