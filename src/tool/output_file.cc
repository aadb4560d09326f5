#include "tool/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/dos/file_system.h"
#include "tool/tool.h"

namespace tool {

Output::Output(const std::string& path, const std::string& protect) : path_(path) {
  if (path_.empty()) return;
  struct stat target {};
  struct stat table {};
  if (stat(path_.c_str(), &target) == 0 && stat(protect.c_str(), &table) == 0 &&
      target.st_dev == table.st_dev && target.st_ino == table.st_ino)
    throw ToolError(kBadUsage, path_ + ": that is the table being read");
  file_ =
      std::make_unique<FileReplacement>(host_file_system(), path_, FileReplacement::Links::follow);
  Failure failure;
  if (!file_->begin(failure)) throw ToolError(kBadUsage, failure.file + ": " + failure.cause);
}

Output::~Output() = default;

void Output::write(std::string_view bytes) {
  buffer_ += bytes;
  maybe_flush();
}

void Output::flush() {
  if (file_) {
    Failure failure;
    if (!failed_ && !file_->write(buffer_, failure)) {
      failed_ = true;
      message_ = failure.file + ": " + failure.cause;
    }
    buffer_.clear();
    return;
  }
  std::string_view rest = buffer_;
  while (!rest.empty() && !failed_) {
    const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      message_ = std::string("standard output: ") + std::strerror(n < 0 ? errno : EIO);
      break;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  buffer_.clear();
}

void Output::finish() {
  flush();
  if (!failed_ && file_) {
    Failure failure;
    if (!file_->commit(false, failure)) {
      failed_ = true;
      message_ = failure.file + ": " + failure.cause;
    }
  }
  if (failed_) throw ToolError(kBadUsage, message_);
}

}  // namespace tool
