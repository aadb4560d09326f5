// The small file layer under the table and index service: the few host calls it makes,
// behind an interface so that tests can put a disk in its place that fails on purpose
// (the n-th write, a sync, a rename).
//
// Calls follow the host's rules: -1 (or nullptr) on failure with errno set.
// `default_file_system()` is the host's; a `Table` takes whichever is the default when
// it is made, so a test swaps it with `ScopedFileSystem` before making its table.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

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
  virtual int flock(int fd, int operation) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int unlink(const std::string& path) = 0;
  // Makes the entries of the folder that holds `path` durable (after a rename).
  virtual int sync_folder(const std::string& path) = 0;
  // A read-only shared mapping of the first `length` bytes; nullptr on failure.
  virtual const char* map(int fd, size_t length) = 0;
  virtual void unmap(const char* address, size_t length) = 0;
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
  int flock(int fd, int operation) override;
  int rename(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int sync_folder(const std::string& path) override;
  const char* map(int fd, size_t length) override;
  void unmap(const char* address, size_t length) override;
};

FileSystem& default_file_system();

// Makes `fs` the default for as long as it lives (tests).
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* saved_;
};

// The failure report of a host call that failed with `err` on `file`: the DOS error for
// it, and `doing` ("write", "sync") with the host's words as the cause.
Failure host_failure(int err, const std::string& file, std::string_view doing);

// Whole reads and writes at an offset, retried over short transfers. Return 0 or errno;
// a read that meets the end of the file early gives EIO.
int read_at(FileSystem& fs, int fd, void* buffer, size_t size, off_t offset);
int write_at(FileSystem& fs, int fd, const void* buffer, size_t size, off_t offset);

// A new file written beside `target` and renamed over it by `commit`, so the target is
// always either the old file or the whole new one. Dropped before commit, it removes
// its temporary file and leaves the target alone.
class FileReplacement {
 public:
  FileReplacement(FileSystem& fs, const std::string& target);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool begin(Failure& failure);
  // Appends bytes to the new file.
  bool write(std::string_view bytes, Failure& failure);
  // Syncs the new file, takes an exclusive lock on it when `lock`, renames it over the
  // target and syncs the folder. The file stays open: `release()` hands its descriptor
  // over (or it is closed with the replacement).
  bool commit(bool lock, Failure& failure);
  int release();
  // True once the rename is done (even when the folder sync after it failed).
  bool committed() const { return committed_; }
  // The name the new file ends up with (the target, symbolic links followed).
  const std::string& target() const { return target_; }

 private:
  void abandon();
  FileSystem& fs_;
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  off_t written_ = 0;
  bool committed_ = false;
};
