// A disk that loses its power, for the table service tests. A kill leaves everything the
// program wrote in the host's cache; a power cut does not, so only a cut shows a missing
// sync. Each file of the watched folder (and of the folders in it, BACKUP) keeps the bytes
// of its last sync and each folder the entries of its last sync; a cut reverts to them:
// writes since a file's sync are lost, and renames, creations and removals since its
// folder's sync are undone. Folders themselves stay.
//
// A disk also writes its cache back in an order of its own, so some writes since the last
// sync may have reached it when the power went: the other outcomes of a cut keep some of
// them (every subset when there are few, else each one alone and each run from the first).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "services/dos/file_system.h"
#include "table_support.h"

namespace table_testing {

// Thrown where the power goes.
struct PowerCut {};

class PowerCutDisk : public PosixFileSystem {
 public:
  // From now on the files of `folder` are watched; what they hold now is on the disk.
  void watch(const std::string& folder) {
    folder_ = folder;
    for (const std::string& name : files()) {
      const long id = id_for(name, true);
      durable_[id] = read_bytes(folder + "/" + name);
      durable_names_[name] = id;
    }
  }

  // The changing call after `changes` more of them cuts the power (throws PowerCut); later
  // ones do nothing and say they worked.
  void cut_after(int changes) { budget_ = changes; }
  bool cut() const { return cut_; }

  // The outcomes of the cut: 0 keeps no write since the last syncs.
  size_t outcomes() const { return masks().size(); }
  // Makes the folder what the outcome leaves (the program's files closed or not).
  void leave(size_t outcome) const {
    const std::vector<bool> keep = masks()[outcome];
    for (const std::string& name : files()) std::filesystem::remove(folder_ + "/" + name);
    for (const auto& [name, id] : durable_names_) {
      auto it = durable_.find(id);
      std::string bytes = it == durable_.end() ? "" : it->second;
      for (size_t i = 0; i < pending_.size(); ++i) {
        const Op& op = pending_[i];
        if (op.id != id || !keep[i]) continue;
        if (op.truncate) {
          bytes.resize(static_cast<size_t>(op.offset), '\0');
        } else {
          if (bytes.size() < op.offset + op.bytes.size())
            bytes.resize(static_cast<size_t>(op.offset) + op.bytes.size(), '\0');
          bytes.replace(static_cast<size_t>(op.offset), op.bytes.size(), op.bytes);
        }
      }
      write_bytes(folder_ + "/" + name, bytes);
    }
  }

  int open(const std::string& path, int flags, mode_t mode) override {
    // An unnamed file (O_TMPFILE) is made in the folder `path` names.
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    if (((flags & O_CREAT) != 0 || unnamed) && stopped()) return errno = EIO, -1;
    const int fd = PosixFileSystem::open(path, flags, mode);
    if (fd < 0 || !(inside(path) || (unnamed && path == folder_))) return fd;
    struct stat st;
    PosixFileSystem::fstat(fd, st);
    auto it = ids_.find(st.st_ino);
    if (it == ids_.end() || (flags & O_EXCL) != 0 || unnamed) {
      // A new file: its inode may be one a removed file had.
      it = ids_.insert_or_assign(st.st_ino, next_id_++).first;
    }
    fds_[fd] = it->second;
    return fd;
  }
  int close(int fd) override {
    fds_.erase(fd);
    return PosixFileSystem::close(fd);
  }
  ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) override {
    if (stopped()) return static_cast<ssize_t>(size);
    const ssize_t n = PosixFileSystem::pwrite(fd, buffer, size, offset);
    if (n > 0 && fds_.count(fd))
      pending_.push_back(
          {fds_[fd], false, offset, std::string(static_cast<const char*>(buffer), n)});
    return n;
  }
  int ftruncate(int fd, off_t size) override {
    if (stopped()) return 0;
    const int result = PosixFileSystem::ftruncate(fd, size);
    if (result == 0 && fds_.count(fd)) pending_.push_back({fds_[fd], true, size, ""});
    return result;
  }
  int fsync(int fd) override {
    if (stopped()) return 0;
    const int result = PosixFileSystem::fsync(fd);
    if (result == 0 && fds_.count(fd)) {
      const long id = fds_[fd];
      // Read through a descriptor of its own: the file may be open for writing only.
      durable_[id] = read_bytes("/proc/self/fd/" + std::to_string(fd));
      std::erase_if(pending_, [id](const Op& op) { return op.id == id; });
    }
    return result;
  }
  int sync_folder(const std::string& path) override {
    if (stopped()) return 0;
    const int result = PosixFileSystem::sync_folder(path);
    if (result == 0 && inside(path)) {
      // The entries of the folder that holds `path`, and only those.
      const std::string relative = path.substr(folder_.size() + 1);
      const size_t slash = relative.rfind('/');
      const std::string in = slash == std::string::npos ? "" : relative.substr(0, slash + 1);
      auto directly_in = [&in](const std::string& name) {
        return name.rfind(in, 0) == 0 && name.find('/', in.size()) == std::string::npos;
      };
      std::erase_if(durable_names_, [&](const auto& entry) { return directly_in(entry.first); });
      for (const std::string& name : files())
        if (directly_in(name)) durable_names_[name] = id_for(name, false);
    }
    return result;
  }
  int rename(const std::string& from, const std::string& to) override {
    if (stopped()) return 0;
    return PosixFileSystem::rename(from, to);
  }
  int rename_new(const std::string& from, const std::string& to) override {
    if (stopped()) return 0;
    return PosixFileSystem::rename_new(from, to);
  }
  int unlink(const std::string& path) override {
    if (stopped()) return 0;
    return PosixFileSystem::unlink(path);
  }
  int link_open(int fd, const std::string& to) override {
    if (stopped()) return 0;
    return PosixFileSystem::link_open(fd, to);
  }

 private:
  struct Op {
    long id;
    bool truncate;
    off_t offset;
    std::string bytes;
  };

  // The regular files of the folder and of the folders in it, by their names below it.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder_))
      if (e.is_regular_file() && !e.is_symlink())
        out.push_back(std::filesystem::relative(e.path(), folder_).string());
    return out;
  }
  bool inside(const std::string& path) const {
    return !folder_.empty() && path.rfind(folder_ + "/", 0) == 0;
  }
  long id_for(const std::string& name, bool fresh) {
    struct stat st;
    if (::stat((folder_ + "/" + name).c_str(), &st) != 0) return -1;
    auto it = ids_.find(st.st_ino);
    if (fresh || it == ids_.end()) it = ids_.insert_or_assign(st.st_ino, next_id_++).first;
    return it->second;
  }
  bool stopped() {
    if (budget_ < 0 || changes_++ < budget_) return false;
    if (!cut_) {
      cut_ = true;
      throw PowerCut{};
    }
    return true;
  }
  std::vector<std::vector<bool>> masks() const {
    const size_t n = pending_.size();
    std::vector<std::vector<bool>> out;
    if (n <= 4) {
      for (size_t m = 0; m < (size_t{1} << n); ++m) {
        std::vector<bool> keep(n);
        for (size_t i = 0; i < n; ++i) keep[i] = (m >> i & 1) != 0;
        out.push_back(keep);
      }
      return out;
    }
    out.emplace_back(n, false);
    for (size_t i = 0; i < n; ++i) {
      std::vector<bool> one(n, false), run(n, false);
      one[i] = true;
      for (size_t j = 0; j <= i; ++j) run[j] = true;
      out.push_back(one);
      out.push_back(run);
    }
    return out;
  }

  std::string folder_;
  std::map<ino_t, long> ids_;  // the file each inode is now
  long next_id_ = 0;
  std::map<long, std::string> durable_;
  std::map<std::string, long> durable_names_;
  std::vector<Op> pending_;
  std::map<int, long> fds_;
  int budget_ = -1;
  int changes_ = 0;
  bool cut_ = false;
};

}  // namespace table_testing
