#include "services/dos/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "services/dos/mapping_guard.h"

int PosixFileSystem::open(const std::string& path, int flags, mode_t mode) {
  return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

int PosixFileSystem::close(int fd) { return ::close(fd); }

ssize_t PosixFileSystem::pread(int fd, void* buffer, size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset);
}

ssize_t PosixFileSystem::pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  return ::pwrite(fd, buffer, size, offset);
}

int PosixFileSystem::fsync(int fd) { return ::fsync(fd); }

int PosixFileSystem::ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }

off_t PosixFileSystem::size(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

int PosixFileSystem::fstat(int fd, struct stat& st) { return ::fstat(fd, &st); }

int PosixFileSystem::stat(const std::string& path, struct stat& st) {
  return ::stat(path.c_str(), &st);
}

int PosixFileSystem::lstat(const std::string& path, struct stat& st) {
  return ::lstat(path.c_str(), &st);
}

int PosixFileSystem::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int PosixFileSystem::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }

std::string PosixFileSystem::realpath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return "";
  return resolved;
}

int PosixFileSystem::flock(int fd, int operation) { return ::flock(fd, operation); }

int PosixFileSystem::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}

int PosixFileSystem::unlink(const std::string& path) { return ::unlink(path.c_str()); }

int PosixFileSystem::link(const std::string& from, const std::string& to) {
  return ::link(from.c_str(), to.c_str());
}

int PosixFileSystem::link_open(int fd, const std::string& to) {
  // Through the descriptor's name in /proc, which needs no privilege; without /proc, the
  // descriptor itself, which needs the privilege to read any file.
  const std::string named = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, named.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return -1;
  return ::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH);
}

int FileSystem::rename_new(const std::string& from, const std::string& to) {
  if (link(from, to) != 0) return -1;
  unlink(from);
  return 0;
}

int PosixFileSystem::rename_new(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // A file system that cannot rename without replacing: a link cannot replace either.
  if (errno == EINVAL || errno == ENOSYS) return FileSystem::rename_new(from, to);
  return -1;
}

int PosixFileSystem::mkdir(const std::string& path, mode_t mode) {
  return ::mkdir(path.c_str(), mode);
}

int PosixFileSystem::rmdir(const std::string& path) { return ::rmdir(path.c_str()); }

int PosixFileSystem::sync_folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int result = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  errno = err;
  return result;
}

const char* PosixFileSystem::map(int fd, size_t length) {
  void* address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return nullptr;
  // Another program may shorten the file while it is mapped: reads must not fault.
  guard_mapping(static_cast<const char*>(address), length);
  return static_cast<const char*>(address);
}

void PosixFileSystem::prefault(const char* address, size_t length) {
#ifndef MADV_POPULATE_READ
  constexpr int MADV_POPULATE_READ = 22;  // Linux 5.14; older systems refuse it
#endif
  // Errors are ignored: a page it cannot map in is faulted (or guarded) as before.
  (void)::madvise(const_cast<char*>(address), length, MADV_POPULATE_READ);
}

void PosixFileSystem::start_writeback(int fd, off_t offset, size_t length) {
  // Errors are ignored: what is not started now is written by the sync.
  (void)::sync_file_range(fd, offset, static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

void PosixFileSystem::unmap(const char* address, size_t length) {
  unguard_mapping(address);
  ::munmap(const_cast<char*>(address), length);
}

FileSystem& host_file_system() {
  static PosixFileSystem host;
  return host;
}

Failure host_failure(int err, const std::string& file, std::string_view doing) {
  Failure failure;
  failure.dos_error = dos_error_for_errno(err);
  failure.file = file;
  // In the words a DOS user knows, short enough to leave room for the file's name on the
  // report line; what was being done is named unless it was the open itself.
  const std::string words = dos_error_text(failure.dos_error);
  failure.cause = doing == "open" ? words : std::string(doing) + ", " + words;
  return failure;
}

int read_at(FileSystem& fs, int fd, void* buffer, size_t size, off_t offset) {
  char* at = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = fs.pread(fd, at, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    at += n, size -= static_cast<size_t>(n), offset += n;
  }
  return 0;
}

Failure not_plain_failure(const std::string& path, mode_t mode) {
  const char* what = S_ISFIFO(mode)   ? "a FIFO"
                     : S_ISCHR(mode)  ? "a device"
                     : S_ISBLK(mode)  ? "a disk"
                     : S_ISDIR(mode)  ? "a folder"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "no file";
  return Failure{13, path, std::string(what) + ", " + std::string(kNotPlainFile)};
}

int open_plain(FileSystem& fs, const std::string& path, int flags, Failure& failure,
               std::string_view doing) {
  struct stat st = {};
  // What is no file is not opened at all (a device's open may do something of its own);
  // the open cannot wait either, should the name change in between.
  if (fs.stat(path, st) == 0 && !S_ISREG(st.st_mode)) {
    failure = not_plain_failure(path, st.st_mode);
    errno = EINVAL;
    return -1;
  }
  const int fd = fs.open(path, flags | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    // A FIFO no one reads refuses a write-only open (ENXIO), a folder any write (EISDIR).
    if (fs.stat(path, st) == 0 && !S_ISREG(st.st_mode))
      failure = not_plain_failure(path, st.st_mode);
    else
      failure = host_failure(err, path, doing);
    errno = err;
    return -1;
  }
  const bool known = fs.fstat(fd, st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    const int err = known ? EINVAL : errno;
    failure = known ? not_plain_failure(path, st.st_mode) : host_failure(err, path, doing);
    fs.close(fd);
    errno = err;
    return -1;
  }
  // On a plain file the flag changes nothing; it is cleared so the descriptor is as any
  // other open leaves it.
  if (const int status = ::fcntl(fd, F_GETFL); status >= 0 && (status & O_NONBLOCK) != 0)
    ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

WholeFile read_whole_file(FileSystem& fs, const std::string& path, size_t limit,
                          std::string& text) {
  text.clear();
  WholeFile r;
  const int fd = fs.open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    r.error = errno;
    return r;
  }
  struct stat st = {};
  if (fs.fstat(fd, st) != 0) {
    r.error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    r.result = WholeRead::not_plain;
  } else {
    r.result = WholeRead::read;
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t n = fs.pread(fd, buffer, sizeof buffer, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        r = {WholeRead::failed, errno};
        break;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<size_t>(n));
      at += n;
      if (text.size() > limit) {
        r.result = WholeRead::too_large;
        break;
      }
    }
  }
  fs.close(fd);
  if (r.result != WholeRead::read) text.clear();
  return r;
}

int write_at(FileSystem& fs, int fd, const void* buffer, size_t size, off_t offset) {
  const char* at = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t n = fs.pwrite(fd, at, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    at += n, size -= static_cast<size_t>(n), offset += n;
  }
  return 0;
}

namespace {

// Letters and digits no one can guess beforehand, for a new file's name. Without
// randomness, the clock's nanoseconds: O_EXCL still guards the name.
std::string unguessable(size_t count) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  unsigned char bytes[16];
  while (out.size() < count) {
    ssize_t n = ::getrandom(bytes, sizeof bytes, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      for (unsigned char& b : bytes) b = static_cast<unsigned char>(now.tv_nsec >> (&b - bytes));
      n = sizeof bytes;
    }
    for (ssize_t i = 0; i < n && out.size() < count; ++i) out += digits[bytes[i] % 36];
  }
  return out;
}

}  // namespace

int create_unguessable(FileSystem& fs, const std::string& prefix, size_t letters,
                       std::string_view suffix, int flags, mode_t mode, std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = prefix + unguessable(letters) + std::string(suffix);
    const int fd = fs.open(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

int create_scratch(FileSystem& fs, const std::string& folder, const std::string& prefix,
                   std::string& path) {
  const int fd = fs.open(folder, O_TMPFILE | O_RDWR, 0600);
  if (fd >= 0) {
    path = folder;
    return fd;
  }
  const int named = create_unguessable(fs, prefix, 6, "", O_RDWR, 0600, path);
  if (named >= 0) fs.unlink(path);
  return named;
}

FileReplacement::FileReplacement(FileSystem& fs, const std::string& target, Links links,
                                 Naming naming)
    : fs_(fs),
      target_(target),
      follow_(links == Links::follow),
      unnamed_(naming == Naming::at_commit) {}

FileReplacement::~FileReplacement() {
  if (!committed_) abandon();
  if (fd_ >= 0) fs_.close(fd_);
}

void FileReplacement::abandon() {
  if (fd_ < 0) return;
  fs_.close(fd_);
  fd_ = -1;
  if (!unnamed_) fs_.unlink(temporary_);
}

bool FileReplacement::create(Failure& failure) {
  if (unnamed_) {
    const size_t slash = target_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash);
    fd_ = fs_.open(folder, O_TMPFILE | O_RDWR, 0600);
    if (fd_ >= 0) return true;
    unnamed_ = false;  // a file system without unnamed files: named from the start
  }
  fd_ = create_unguessable(fs_, target_ + ".", 8, ".new", O_RDWR, 0600, temporary_);
  if (fd_ >= 0) return true;
  failure = host_failure(errno, target_, "create");
  return false;
}

// The unnamed file gets the name a named one would have had, just before the rename.
bool FileReplacement::name_it(Failure& failure) {
  if (!unnamed_) return true;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = target_ + "." + unguessable(8) + ".new";
    if (fs_.link_open(fd_, temporary_) == 0) {
      unnamed_ = false;
      return true;
    }
    if (errno != EEXIST) break;
  }
  failure = host_failure(errno, target_, "create");
  return false;
}

bool FileReplacement::begin(Failure& failure) {
  if (follow_) {
    // A table reached through the user's link is replaced where it really is.
    if (std::string real = fs_.realpath(target_); !real.empty()) target_ = std::move(real);
  }
  // The new file takes the owner and permissions of the one it replaces; a link of the
  // program's own files lends none (it is replaced, not followed).
  struct stat old;
  const bool have_old =
      (follow_ ? fs_.stat(target_, old) : fs_.lstat(target_, old)) == 0 && S_ISREG(old.st_mode);
  const mode_t mode = have_old ? (old.st_mode & 07777) : 0644;
  if (!create(failure)) return false;
  // Another user's pack keeps the owner where the host lets it (a group it belongs to,
  // say); the permissions are set after, whatever the umask says.
  if (have_old && fs_.fchown(fd_, old.st_uid, old.st_gid) != 0)
    fs_.fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
  fs_.fchmod(fd_, mode);
  return true;
}

bool FileReplacement::write(std::string_view bytes, Failure& failure) {
  return write_at(written_, bytes, failure);
}

bool FileReplacement::write_at(off_t offset, std::string_view bytes, Failure& failure) {
  if (const int err = ::write_at(fs_, fd_, bytes.data(), bytes.size(), offset); err != 0) {
    failure = host_failure(err, target_, "write");
    abandon();
    return false;
  }
  // A long file's pieces go on to the disk while the next are written, rather than all at
  // the sync.
  constexpr size_t kLongPiece = size_t{1} << 20;
  if (bytes.size() >= kLongPiece) fs_.start_writeback(fd_, offset, bytes.size());
  written_ = std::max(written_, offset + static_cast<off_t>(bytes.size()));
  return true;
}

bool FileReplacement::commit(bool lock, Failure& failure) {
  if (fs_.fsync(fd_) != 0) {
    failure = host_failure(errno, target_, "sync");
    abandon();
    return false;
  }
  if (!name_it(failure)) {
    abandon();
    return false;
  }
  if (lock && fs_.flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    failure = host_failure(errno, target_, "lock");
  } else if (fs_.rename(temporary_, target_) != 0) {
    failure = host_failure(errno, target_, "rename");
  } else {
    committed_ = true;
    // The new file is in place; a folder that cannot be synced is still reported.
    if (fs_.sync_folder(target_) != 0) {
      failure = host_failure(errno, target_, "sync folder");
      return false;
    }
    return true;
  }
  abandon();
  return false;
}

int FileReplacement::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}
