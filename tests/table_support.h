// Helpers for the table service tests: a temporary drive B with fixture tables copied in,
// a table opened on it with its failure reports collected, byte-level file access, and a
// file system that fails or stops on purpose.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/dos/dos.h"
#include "services/dos/file_system.h"
#include "services/table/table.h"

namespace table_testing {

inline std::string fixture(const std::string& name) {
  return std::string(SPOOL_FIXTURES_DIR) + "/" + name;
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under /tmp, removed with its contents at the end.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/spool-table-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

// The new files a pack or an index build left in `folder` (named "<file>.<random>.new").
inline std::vector<std::string> replacement_files(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0) out.push_back(name);
  }
  return out;
}

// Drive B is a temporary folder, its files reached through `fs`; the clock stands at
// 2024-03-15.
struct Drive {
  explicit Drive(FileSystem& fs = host_file_system(),
                 const std::map<std::string, std::string>& more = {})
      : dos(with(more), fs) {}
  std::map<std::string, std::string> with(std::map<std::string, std::string> more) const {
    more.merge(settings());
    return more;
  }
  std::map<std::string, std::string> settings() const {
    return {{"SPOOL_DRIVE_B", dir.path()}, {"SPOOL_CLOCK", "2024-03-15 10:00:00"}};
  }
  TempDir dir;
  Dos dos;
  std::vector<Failure> failures;

  // Copies a fixture onto the drive under `name`; returns the host path.
  std::string copy(const std::string& fixture_name, const std::string& name) {
    std::filesystem::copy_file(fixture(fixture_name), dir.file(name));
    return dir.file(name);
  }
  // A table that collects its failure reports in `failures`.
  std::unique_ptr<Table> table() {
    auto t = std::make_unique<Table>(dos);
    t->set_failure_handler([this](const Failure& f) { failures.push_back(f); });
    return t;
  }
};

// Reads every record of the open table in the current order: TNUM and trimmed TITLE.
inline std::vector<std::string> walk(Table& t) {
  std::vector<std::string> out;
  for (t.go_top(); !t.eof(); t.skip()) {
    std::string title = t.text("TITLE");
    while (!title.empty() && title.back() == ' ') title.pop_back();
    out.push_back(std::to_string(static_cast<long>(t.number("TNUM"))) + " " + title);
  }
  return out;
}

// Thrown by FaultyFileSystem where the program is killed.
struct Killed {};

// The host file system, with faults on call: the n-th write (or sync, or rename, link,
// read, look at a name) from the moment it is armed fails with ENOSPC (EIO for a sync, a
// read or a look; a link or a new folder counts as a link call). With `stop_after` it acts
// as if the program were killed: the changing call after that many throws `Killed`, and
// every later one does nothing (and says it worked), so the files stay as the kill left them.
class FaultyFileSystem : public PosixFileSystem {
 public:
  enum Kind { write_call, sync_call, rename_call, link_call, read_call, stat_call };

  void fail(Kind kind, int nth) {
    armed_ = kind;
    countdown_ = nth;
  }
  void stop_after(int changes) { budget_ = changes; }
  bool fired() const { return fired_; }
  bool killed() const { return killed_; }

  ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) override {
    if (hit(write_call)) return errno = ENOSPC, -1;
    if (stopped()) return static_cast<ssize_t>(size);
    return PosixFileSystem::pwrite(fd, buffer, size, offset);
  }
  int fsync(int fd) override {
    if (hit(sync_call)) return errno = EIO, -1;
    if (stopped()) return 0;
    return PosixFileSystem::fsync(fd);
  }
  int sync_folder(const std::string& path) override {
    if (hit(sync_call)) return errno = EIO, -1;
    if (stopped()) return 0;
    return PosixFileSystem::sync_folder(path);
  }
  int rename(const std::string& from, const std::string& to) override {
    if (hit(rename_call)) return errno = ENOSPC, -1;
    if (stopped()) return 0;
    return PosixFileSystem::rename(from, to);
  }
  ssize_t pread(int fd, void* buffer, size_t size, off_t offset) override {
    if (hit(read_call)) return errno = EIO, -1;
    return PosixFileSystem::pread(fd, buffer, size, offset);
  }
  int stat(const std::string& path, struct stat& st) override {
    if (hit(stat_call)) return errno = EIO, -1;
    return PosixFileSystem::stat(path, st);
  }
  int ftruncate(int fd, off_t size) override {
    if (stopped()) return 0;
    return PosixFileSystem::ftruncate(fd, size);
  }
  int unlink(const std::string& path) override {
    if (stopped()) return 0;
    return PosixFileSystem::unlink(path);
  }
  int link(const std::string& from, const std::string& to) override {
    if (hit(link_call)) return errno = ENOSPC, -1;
    if (stopped()) return 0;
    return PosixFileSystem::link(from, to);
  }
  int link_open(int fd, const std::string& to) override {
    if (hit(link_call)) return errno = ENOSPC, -1;
    if (stopped()) return 0;
    return PosixFileSystem::link_open(fd, to);
  }
  int mkdir(const std::string& path, mode_t mode) override {
    if (hit(link_call)) return errno = ENOSPC, -1;
    if (stopped()) return 0;
    return PosixFileSystem::mkdir(path, mode);
  }
  int rmdir(const std::string& path) override {
    if (stopped()) return 0;
    return PosixFileSystem::rmdir(path);
  }

 private:
  // An import writes its records on a thread of its own: the counts are shared.
  bool hit(Kind kind) {
    if (armed_ != kind || countdown_ <= 0 || countdown_.fetch_sub(1) != 1) return false;
    fired_ = true;
    return true;
  }
  bool stopped() {
    if (budget_ < 0 || ++changes_ <= budget_) return false;
    if (!killed_) {
      killed_ = true;
      throw Killed{};
    }
    return true;
  }
  Kind armed_ = write_call;
  std::atomic<int> countdown_{0};
  std::atomic<bool> fired_{false};
  std::atomic<bool> killed_{false};
  int budget_ = -1;
  std::atomic<int> changes_{0};
};

}  // namespace table_testing
