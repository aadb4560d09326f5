#include "tool/shared/table_proof.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tool/shared/tool.h"

namespace tool {
namespace {

size_t little16(const std::string& bytes, size_t at) {
  if (bytes.size() < at + 2) return 0;
  return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

}  // namespace

TableProof::TableProof(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {
  fd_ = fs_.open(path_, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw ToolError(kBadUsage, path_ + ": " + std::strerror(errno));
  struct stat held;
  if (fs_.fstat(fd_, held) != 0) {
    const int err = errno;
    fs_.close(fd_);
    throw ToolError(kBadUsage, path_ + ": " + std::strerror(err));
  }
  device_ = held.st_dev;
  inode_ = held.st_ino;
  size_ = held.st_size;
  // The header as far as the file holds it: a damaged table (one to repair or restore over)
  // is taken as it is.
  const auto size = static_cast<size_t>(std::max<off_t>(size_, 0));
  header_.resize(std::min<size_t>(size, 32));
  int err = read_at(fs_, fd_, header_.data(), header_.size(), 0);
  if (err == 0) {
    header_.resize(std::min(size, std::max<size_t>(32, little16(header_, 8))));
    err = read_at(fs_, fd_, header_.data(), header_.size(), 0);
  }
  if (err != 0) {
    fs_.close(fd_);
    throw ToolError(kBadUsage, path_ + ": " + std::strerror(err));
  }
}

TableProof::~TableProof() { fs_.close(fd_); }

size_t TableProof::record_length() const { return little16(header_, 10); }

void TableProof::keep_record(long n, std::string bytes) {
  const auto at = static_cast<off_t>(header_.size() + static_cast<size_t>(n - 1) * record_length());
  kept_.emplace_back(at, std::move(bytes));
}

bool TableProof::same_file(int fd) const {
  struct stat st;
  return fs_.fstat(fd, st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

void TableProof::check() const {
  struct stat named;
  if (fs_.stat(path_, named) != 0 || named.st_dev != device_ || named.st_ino != inode_) refuse();
  struct stat held;
  if (fs_.fstat(fd_, held) != 0 || held.st_size != size_) refuse();
  std::string bytes;
  const auto same = [&](off_t at, const std::string& expected) {
    bytes.resize(expected.size());
    return read_at(fs_, fd_, bytes.data(), bytes.size(), at) == 0 && bytes == expected;
  };
  if (!same(0, header_)) refuse();
  for (const auto& [at, expected] : kept_)
    if (!same(at, expected)) refuse();
}

void TableProof::refuse() const { refuse_changed(path_); }

void refuse_changed(const std::string& path) {
  throw ToolError(kInUse,
                  path + " was changed by another program since it was read: nothing changed");
}

}  // namespace tool
