#include "tool/table_replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/dos/file_system.h"
#include "services/table/backup.h"
#include "tool/tool.h"

namespace tool {

LockedTable::LockedTable(std::string path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) throw ToolError(kBadUsage, path_ + ": " + std::strerror(errno));
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK)
      throw ToolError(kInUse, path_ + " is in use by another program: nothing written");
    throw ToolError(kBadUsage, path_ + ": " + std::strerror(err));
  }
}

LockedTable::~LockedTable() {
  if (fd_ >= 0) ::close(fd_);
  if (new_fd_ >= 0) ::close(new_fd_);
}

std::string LockedTable::replace(std::string_view bytes, const Dos& dos) {
  return replace_from([&](const Writer& write) { return write(bytes); }, dos);
}

std::string LockedTable::replace_from(const std::function<bool(const Writer& write)>& source,
                                      const Dos& dos) {
  FileSystem& fs = dos.file_system();
  Failure failure;
  TableBackup backup(fs, path_, dos.backups());
  if (!backup.make(dos.now(), failure)) throw failure_error(failure);
  FileReplacement replacement(fs, path_, FileReplacement::Links::follow);
  if (!replacement.begin(failure)) throw failure_error(failure);
  bool written = true;
  const bool given = source([&](std::string_view bytes) {
    return written = written && replacement.write(bytes, failure);
  });
  if (!written) throw failure_error(failure);
  if (!given) throw ToolError(kBadUsage, path_ + ": cannot be read: nothing changed");
  const bool done = replacement.commit(true, failure);
  if (!replacement.committed()) throw failure_error(failure);
  backup.keep();
  new_fd_ = replacement.release();
  if (!done) throw failure_error(failure);
  return backup.path();
}

}  // namespace tool
