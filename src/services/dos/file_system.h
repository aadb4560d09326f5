// The small file layer under the table and index service: the few host calls it makes,
// behind an interface so that tests can put a disk in its place that fails on purpose
// (the n-th write, a sync, a rename).
//
// Calls follow the host's rules: -1 (or nullptr) on failure with errno set.
// `host_file_system()` is the host's; a `Dos` carries the one its tables use, so a test
// gives its `Dos` (and so its `Runtime`) a disk of its own.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/dos/dos.h"

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int open(const std::string& path, int flags, mode_t mode = 0644) = 0;
  virtual int close(int fd) = 0;
  virtual ssize_t pread(int fd, void* buffer, size_t size, off_t offset) = 0;
  virtual ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) = 0;
  virtual int fsync(int fd) = 0;
  virtual int ftruncate(int fd, off_t size) = 0;
  // The file's size in bytes, or -1.
  virtual off_t size(int fd) = 0;
  virtual int fstat(int fd, struct stat& st) = 0;
  // Of the file a name leads to (`stat`), or of the name itself, a link not followed.
  virtual int stat(const std::string& path, struct stat& st) = 0;
  virtual int lstat(const std::string& path, struct stat& st) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
  // The name with every symbolic link followed; "" with errno set when it cannot be.
  virtual std::string realpath(const std::string& path) = 0;
  virtual int flock(int fd, int operation) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int unlink(const std::string& path) = 0;
  // A second name for a file (a hard link); fails with EEXIST rather than replace `to`.
  virtual int link(const std::string& from, const std::string& to) = 0;
  // A name for the unnamed file open as `fd` (made with O_TMPFILE); fails with EEXIST
  // rather than replace `to`.
  virtual int link_open(int fd, const std::string& to) = 0;
  // Renames `from` to `to` unless `to` is there (EEXIST then): a file is never replaced.
  // Here as a link and an unlink; the host's does it in one step where it can.
  virtual int rename_new(const std::string& from, const std::string& to);
  virtual int mkdir(const std::string& path, mode_t mode = 0755) = 0;
  virtual int rmdir(const std::string& path) = 0;
  // Makes the entries of the folder that holds `path` durable (after a rename).
  virtual int sync_folder(const std::string& path) = 0;
  // A read-only shared mapping of the first `length` bytes; nullptr on failure.
  virtual const char* map(int fd, size_t length) = 0;
  virtual void unmap(const char* address, size_t length) = 0;
  // Maps in a page-aligned stretch of a mapping ahead of a pass over it; only a hint.
  virtual void prefault(const char* /*address*/, size_t /*length*/) {}
  // Asks the host to start writing a stretch just written out to the disk, so that the
  // sync at the end of a long file finds little left to write; only a hint, no promise
  // that anything is on the disk (only fsync is).
  virtual void start_writeback(int /*fd*/, off_t /*offset*/, size_t /*length*/) {}
};

// The host's file system.
class PosixFileSystem : public FileSystem {
 public:
  int open(const std::string& path, int flags, mode_t mode = 0644) override;
  int close(int fd) override;
  ssize_t pread(int fd, void* buffer, size_t size, off_t offset) override;
  ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) override;
  int fsync(int fd) override;
  int ftruncate(int fd, off_t size) override;
  off_t size(int fd) override;
  int fstat(int fd, struct stat& st) override;
  int stat(const std::string& path, struct stat& st) override;
  int lstat(const std::string& path, struct stat& st) override;
  int fchmod(int fd, mode_t mode) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  std::string realpath(const std::string& path) override;
  int flock(int fd, int operation) override;
  int rename(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int link(const std::string& from, const std::string& to) override;
  int link_open(int fd, const std::string& to) override;
  int rename_new(const std::string& from, const std::string& to) override;
  int mkdir(const std::string& path, mode_t mode = 0755) override;
  int rmdir(const std::string& path) override;
  int sync_folder(const std::string& path) override;
  const char* map(int fd, size_t length) override;
  void unmap(const char* address, size_t length) override;
  void prefault(const char* address, size_t length) override;
  void start_writeback(int fd, off_t offset, size_t length) override;
};

FileSystem& host_file_system();

// The failure report of a host call that failed with `err` on `file`: the DOS error for
// it, and `doing` ("write", "sync") with the host's words as the cause.
Failure host_failure(int err, const std::string& file, std::string_view doing);

// Makes a new file, exclusively and never through a link, named `prefix`, then `letters`
// letters and digits no one can guess beforehand, then `suffix`; `flags` are added to the
// open's (O_CREAT | O_EXCL | O_NOFOLLOW). The descriptor, with `path` set, or -1 with errno.
int create_unguessable(FileSystem& fs, const std::string& prefix, size_t letters,
                       std::string_view suffix, int flags, mode_t mode, std::string& path);

// A scratch file in `folder` that no one else can open and that goes when it is closed:
// unnamed where the file system allows it (O_TMPFILE), else made as create_unguessable
// makes one under `prefix` and unlinked at once. The descriptor, with `path` the name it
// had (or `folder` for an unnamed one), or -1 with errno.
int create_scratch(FileSystem& fs, const std::string& folder, const std::string& prefix,
                   std::string& path);

// Whole reads and writes at an offset, retried over short transfers. Return 0 or errno;
// a read that meets the end of the file early gives EIO.
int read_at(FileSystem& fs, int fd, void* buffer, size_t size, off_t offset);
int write_at(FileSystem& fs, int fd, const void* buffer, size_t size, off_t offset);

// Opens one of our files by name without waiting, and keeps it only when it is a plain
// (regular) file: a FIFO would hold the open, or a read, until another program came, and
// a device would never end. The descriptor, or -1 with `failure` filled: the host's error
// (`doing` names the step, as in `host_failure`), or `not_plain_failure` for what is no file.
int open_plain(FileSystem& fs, const std::string& path, int flags, Failure& failure,
               std::string_view doing = "open");
// The report of a name that leads to no plain file: "a FIFO, not a plain file"; its cause
// ends with `kNotPlainFile`.
Failure not_plain_failure(const std::string& path, mode_t mode);
inline constexpr std::string_view kNotPlainFile = "not a plain file";

// Reads a plain file whole into `text` (left empty unless it is read). Only a plain file
// is read: it is opened without waiting, so a FIFO is seen for what it is, and a device
// such as /dev/zero would never end. `error` is the host's errno when `result` is failed.
enum class WholeRead { read, failed, not_plain, too_large };
struct WholeFile {
  WholeRead result = WholeRead::failed;
  int error = 0;
};
WholeFile read_whole_file(FileSystem& fs, const std::string& path, size_t limit, std::string& text);

// A new file written beside `target` and renamed over it by `commit`, so the target is
// always either the old file or the whole new one. Dropped before commit, it removes
// its temporary file and leaves the target alone.
//
// The new file gets a name no one can know beforehand and is made new, never opened
// through a link or over a file already there, so a link planted in the folder cannot
// steer the bytes elsewhere. With `Naming::at_commit` it has no name until `commit`,
// where the file system allows it (O_TMPFILE): a process killed while it is written, or
// while it waits before the commit, leaves nothing in the folder. With `Links::follow` (a
// table the user named, which may be a link of the user's) the file a link names is
// replaced and the link stays; with `Links::replace` (the program's own files) the name
// itself is replaced, a link included. The new file keeps the old one's owner (where the
// host permits) and permissions.
class FileReplacement {
 public:
  enum class Links { follow, replace };
  enum class Naming { at_once, at_commit };
  FileReplacement(FileSystem& fs, const std::string& target, Links links,
                  Naming naming = Naming::at_once);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool begin(Failure& failure);
  // Appends bytes to the new file.
  bool write(std::string_view bytes, Failure& failure);
  // Writes bytes at `offset` of the new file, before or past what is written so far (a
  // header whose count is known only at the end, records where they will stand); the
  // appends go on after the end of what is written.
  bool write_at(off_t offset, std::string_view bytes, Failure& failure);
  // Syncs the new file, takes an exclusive lock on it when `lock`, renames it over the
  // target and syncs the folder. The file stays open: `release()` hands its descriptor
  // over (or it is closed with the replacement).
  bool commit(bool lock, Failure& failure);
  int release();
  // True once the rename is done (even when the folder sync after it failed).
  bool committed() const { return committed_; }
  // The name the new file ends up with (with `Links::follow`, what the links lead to).
  const std::string& target() const { return target_; }

 private:
  void abandon();
  bool create(Failure& failure);
  bool name_it(Failure& failure);
  FileSystem& fs_;
  std::string target_;
  bool follow_;
  bool unnamed_;  // asked to stay unnamed; then whether it still is
  std::string temporary_;
  int fd_ = -1;
  off_t written_ = 0;
  bool committed_ = false;
};

// Files that our own writes leave in a folder only when they are cut short (a kill, a
// power cut): a replacement's new file ("KESTREL.DAT.k3x9q0zt.new"), an import's spool
// file (".spoolchronicle-import-*", as older imports named it) and a PDF print job's
// hidden document (".20261220-103000-catalogue.pdf.*"). `what` says which, in words.
struct Leftover {
  std::string path;
  std::string what;
};
std::vector<Leftover> find_leftovers(const std::string& folder);
// Removes them. Only with the lock of the catalogue in the folder held, so that no write
// of ours is under way there. Returns the paths removed.
std::vector<std::string> remove_leftovers(FileSystem& fs, const std::string& folder);
