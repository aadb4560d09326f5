#include "tool/shared/import_rows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "tool/shared/csv_rows.h"
#include "tool/shared/import_source.h"
#include "tool/shared/json_rows.h"
#include "tool/shared/tool.h"

namespace tool {

std::string_view ImportFile::Source::peek() {
  if (!started_) {
    started_ = true;
    pending_ = fill();
  }
  return pending_;
}

std::string_view ImportFile::Source::next() {
  peek();
  if (!pending_.empty()) return std::exchange(pending_, {});
  return fill();
}

std::string_view ImportFile::Source::fill() {
  buffer_.resize(piece_size);
  ssize_t n = 0;
  do n = ::read(fd, buffer_.data(), buffer_.size());
  while (n < 0 && errno == EINTR);
  if (n < 0) throw ToolError(kBadUsage, name + ": " + std::strerror(errno));
  total_ += n;
  if (n == 0) check_whole();
  return {buffer_.data(), static_cast<size_t>(n)};
}

// Another program cutting the file short (or adding to it) while it is read leaves a
// text that is neither the old nor the new: nothing of it is taken.
void ImportFile::Source::check_whole() const {
  if (!regular) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size == size && total_ == size) return;
  throw ToolError(kBadUsage, name + ": changed while it was read (" + std::to_string(size) +
                                 " bytes when opened, " + std::to_string(total_) + " read, " +
                                 std::to_string(st.st_size) + " now): nothing written");
}

std::string located(const std::string& file, Position at, std::string_view what) {
  if (at.line <= 0) return file + ": " + std::string(what);
  return file + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
         std::string(what);
}

ToolError located_error(const std::string& file, Position at, std::string_view what) {
  ToolError error(kBadUsage, located(file, at, what));
  error.located = at.line > 0;
  return error;
}

std::string quoted_input(std::string_view text) {
  constexpr size_t kShown = 40;
  size_t chars = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == kShown) break;
  }
  if (i == text.size()) return std::string(text);
  return std::string(text.substr(0, i)) + "\xE2\x80\xA6";
}

ImportFile::ImportFile(std::string path, char delimiter, bool one_object)
    : name_(path == "-" ? "(standard input)" : path),
      delimiter_(delimiter),
      one_object_(one_object),
      source_(new Source) {
  source_->name = name_;
  if (path == "-") {
    source_->fd = STDIN_FILENO;
  } else {
    source_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source_->fd < 0) {
      const int err = errno;
      delete source_;
      throw ToolError(kBadUsage, name_ + ": " + std::strerror(err));
    }
  }
  struct stat st {};
  if (fstat(source_->fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (source_->fd != STDIN_FILENO) ::close(source_->fd);
    delete source_;
    throw ToolError(kBadUsage, name_ + ": not a file");
  }
  source_->regular = S_ISREG(st.st_mode);
  source_->size = st.st_size;
}

ImportFile::~ImportFile() {
  if (source_->fd != STDIN_FILENO) ::close(source_->fd);
  delete source_;
}

void ImportFile::read(const ColumnSink& column, const RowSink& row) {
  std::string_view first = source_->peek();
  const size_t start = first.find_first_not_of(" \t\r\n");
  const bool json = one_object_ ||
                    (name_.size() >= 5 && name_.compare(name_.size() - 5, 5, ".json") == 0) ||
                    (start != std::string_view::npos && first[start] == '[');
  if (json) return read_json_rows(*source_, one_object_, column, row);
  read_csv_rows(*source_, delimiter_, column, row);
}

}  // namespace tool
