#include "tool/record_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tool/tool.h"

namespace tool {

RecordSpool::RecordSpool(const std::string& beside) {
  const size_t slash = beside.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : beside.substr(0, slash);
  // Nameless from the start: the space goes back when the process ends, however it ends. A
  // file system without unnamed files gets a named one, unlinked at once.
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    path_ = folder + "/(the import's spool)";
    return;
  }
  std::string pattern = folder + "/.spoolchronicle-import-XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw ToolError(kBadUsage, pattern + ": " + std::strerror(errno));
  path_ = pattern;
  ::unlink(path_.c_str());
}

RecordSpool::~RecordSpool() { ::close(fd_); }

void RecordSpool::add(std::string_view record) {
  buffer_ += record;
  if (buffer_.size() >= (1 << 20)) flush();
}

void RecordSpool::flush() {
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    const ssize_t n = ::pwrite(fd_, rest.data(), rest.size(), written_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw ToolError(kBadUsage, path_ + ": " + std::strerror(n < 0 ? errno : EIO));
    rest.remove_prefix(static_cast<size_t>(n));
    written_ += n;
  }
  buffer_.clear();
}

bool RecordSpool::replay(const RecordWriter& write) {
  flush();
  std::string piece(size_t{1} << 20, '\0');
  for (off_t at = 0; at < written_;) {
    const ssize_t n = ::pread(fd_, piece.data(), piece.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (!write(std::string_view(piece.data(), static_cast<size_t>(n)))) return false;
    at += n;
  }
  return true;
}

}  // namespace tool
