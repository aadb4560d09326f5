#include "tool/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tool/tool.h"

namespace tool {

Output::Output(const std::string& path, const std::string& protect) : path_(path) {
  if (path_.empty()) {
    fd_ = STDOUT_FILENO;
    return;
  }
  struct stat target {};
  struct stat table {};
  if (stat(path_.c_str(), &target) == 0 && stat(protect.c_str(), &table) == 0 &&
      target.st_dev == table.st_dev && target.st_ino == table.st_ino)
    throw ToolError(kBadUsage, path_ + ": that is the table being read");
  temporary_ = path_ + ".part";
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw ToolError(kBadUsage, temporary_ + ": " + std::strerror(errno));
}

Output::~Output() {
  if (!temporary_.empty() && !finished_) {
    ::close(fd_);
    ::unlink(temporary_.c_str());
  }
}

void Output::write(std::string_view bytes) {
  buffer_ += bytes;
  maybe_flush();
}

void Output::flush() {
  std::string_view rest = buffer_;
  while (!rest.empty() && !failed_) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      error_ = n < 0 ? errno : EIO;
      break;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  buffer_.clear();
}

void Output::finish() {
  flush();
  const std::string name = path_.empty() ? "standard output" : path_;
  if (!failed_ && !temporary_.empty()) {
    if (::fsync(fd_) != 0 || ::close(fd_) != 0 || ::rename(temporary_.c_str(), path_.c_str()) != 0)
      failed_ = true, error_ = errno;
    finished_ = !failed_;
  }
  if (failed_) throw ToolError(kBadUsage, name + ": " + std::strerror(error_));
}

}  // namespace tool
