#include "jcard_command/document_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "tool/shared/tool.h"

namespace jcard_job {

using tool::ToolError;

NewFile::NewFile(FileSystem& fs, const std::string& in, const std::string& when,
                 const std::string& job)
    : fs_(fs) {
  const std::string folder = in.empty() ? std::string(".") : in;
  std::string hidden = folder;
  hidden += folder.back() == '/' ? "." : "/.";
  hidden += when;
  hidden += "-" + job + ".pdf.";
  fd_ = create_unguessable(fs_, hidden, 6, "", O_WRONLY, 0666, temp_);
  if (fd_ < 0) throw ToolError(tool::kBadUsage, folder + ": " + std::strerror(errno));
}

NewFile::~NewFile() {
  if (fd_ >= 0) fs_.close(fd_);
  if (!placed_) fs_.unlink(temp_);
}

void NewFile::fail() {
  if (error_ == 0) error_ = EIO;
}

bool NewFile::write(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= buffer_size) flush();
  return error_ == 0;
}

std::string NewFile::place(const std::function<std::string(int)>& name, bool more) {
  flush();
  if (error_ == 0 && fs_.fsync(fd_) != 0) error_ = errno;
  if (error_ != 0) throw ToolError(tool::kBadUsage, name(1) + ": " + std::strerror(error_));
  for (int take = 1; take < 1000; ++take) {
    const std::string target = name(take);
    if (fs_.rename_new(temp_, target) == 0) {
      placed_ = true;
      if (fs_.sync_folder(target) != 0)
        throw ToolError(tool::kBadUsage, target + ": " + std::strerror(errno));
      return target;
    }
    if (errno != EEXIST || !more)
      throw ToolError(tool::kBadUsage,
                      target + ": " +
                          (errno == EEXIST ? "a file of that name is there: nothing replaced"
                                           : std::strerror(errno)));
  }
  throw ToolError(tool::kBadUsage, name(1) + ": every name taken");
}

void NewFile::flush() {
  if (error_ == 0 && !buffer_.empty())
    error_ = write_at(fs_, fd_, buffer_.data(), buffer_.size(), written_);
  written_ += static_cast<off_t>(buffer_.size());
  buffer_.clear();
}

namespace {

std::string two(int n) {
  return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

}  // namespace

std::string stamp(const Clock& now) {
  return std::to_string(now.year) + two(now.month) + two(now.day) + "-" + two(now.hour) +
         two(now.minute) + two(now.second);
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace jcard_job
