#include "tool/shared/record_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "services/dos/file_system.h"
#include "tool/shared/tool.h"

namespace tool {

RecordSpool::RecordSpool(const std::string& beside) {
  const size_t slash = beside.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : beside.substr(0, slash);
  // Nameless from the start: the space goes back when the process ends, however it ends. A
  // file system without unnamed files gets a named one, unlinked at once.
  const std::string prefix = folder + "/.spoolchronicle-import-";
  fd_ = create_scratch(fs_, folder, prefix, path_);
  if (fd_ < 0) throw ToolError(kBadUsage, prefix + "*: " + std::strerror(errno));
  if (path_ == folder) path_ = folder + "/(the import's spool)";
}

RecordSpool::~RecordSpool() {
  if (in_flight_.valid()) in_flight_.wait();
  fs_.close(fd_);
}

void RecordSpool::add(std::string_view record) {
  buffer_ += record;
  if (buffer_.size() >= (1 << 20)) flush();
}

// The records so far go to the file on a thread of their own while the next are checked;
// one write is in flight at a time, and its failure is thrown at the next.
void RecordSpool::flush() {
  wait_for_write();
  if (buffer_.empty()) return;
  writing_.swap(buffer_);
  buffer_.clear();
  const off_t at = written_;
  written_ += static_cast<off_t>(writing_.size());
  in_flight_ = std::async(std::launch::async, [this, at] {
    return write_at(fs_, fd_, writing_.data(), writing_.size(), at);
  });
}

void RecordSpool::finish() {
  flush();
  wait_for_write();
}

void RecordSpool::wait_for_write() {
  if (!in_flight_.valid()) return;
  if (const int err = in_flight_.get(); err != 0)
    throw ToolError(kBadUsage, path_ + ": " + std::strerror(err));
}

bool RecordSpool::replay(const RecordWriter& write) {
  finish();
  std::string piece(size_t{1} << 20, '\0');
  for (off_t at = 0; at < written_;) {
    const ssize_t n = fs_.pread(fd_, piece.data(), piece.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (!write(std::string_view(piece.data(), static_cast<size_t>(n)))) return false;
    at += n;
  }
  return true;
}

}  // namespace tool
