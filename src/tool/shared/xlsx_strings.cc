#include "tool/shared/xlsx_strings.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "services/dos/file_system.h"
#include "tool/shared/tool.h"

namespace tool {
namespace {

std::string temporary_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
}

[[noreturn]] void failed(const std::string& what) {
  throw ToolError(kBadUsage, "import: the workbook's shared strings in " + temporary_folder() +
                                 ": " + what + ": " + std::strerror(errno));
}

// A file no one else can open: unnamed where the file system allows it, else named and
// removed at once.
int unnamed_file(FileSystem& fs) {
  const std::string folder = temporary_folder();
  std::string path;
  const int fd = create_scratch(fs, folder, folder + "/spoolchronicle-strings-", path);
  if (fd < 0) failed("cannot make a file");
  return fd;
}

// The buffer's bytes at `offset` of the file, which moves on past them.
void write_all(FileSystem& fs, int fd, std::string& buffer, uint64_t& offset) {
  if (buffer.empty()) return;
  const int err = write_at(fs, fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
  if (err != 0) {
    errno = err;
    failed("cannot write");
  }
  offset += buffer.size();
  buffer.clear();
}

const void* map(FileSystem& fs, int fd, size_t size) {
  if (size == 0) return nullptr;
  const char* at = fs.map(fd, size);
  if (at == nullptr) failed("cannot read back");
  return at;
}

}  // namespace

XlsxStrings::~XlsxStrings() {
  if (text_map_ != nullptr) fs_.unmap(text_map_, text_size_);
  if (place_map_ != nullptr) fs_.unmap(reinterpret_cast<const char*>(place_map_), place_size_);
  if (texts_ >= 0) fs_.close(texts_);
  if (places_ >= 0) fs_.close(places_);
}

void XlsxStrings::add(std::string_view text) {
  if (texts_ < 0) {
    texts_ = unnamed_file(fs_);
    places_ = unnamed_file(fs_);
  }
  place_buffer_.append(reinterpret_cast<const char*>(&written_), sizeof written_);
  text_buffer_.append(text);
  written_ += text.size();
  ++count_;
  if (text_buffer_.size() >= (1 << 20) || place_buffer_.size() >= (1 << 20)) flush();
}

void XlsxStrings::flush() {
  write_all(fs_, texts_, text_buffer_, text_flushed_);
  write_all(fs_, places_, place_buffer_, place_flushed_);
}

void XlsxStrings::finish() {
  if (texts_ < 0) return;
  // The end of the last one.
  place_buffer_.append(reinterpret_cast<const char*>(&written_), sizeof written_);
  flush();
  text_size_ = written_;
  place_size_ = (count_ + 1) * sizeof(uint64_t);
  text_map_ = static_cast<const char*>(map(fs_, texts_, text_size_));
  place_map_ = static_cast<const uint64_t*>(map(fs_, places_, place_size_));
}

std::string_view XlsxStrings::operator[](size_t n) const {
  const uint64_t from = place_map_[n], to = place_map_[n + 1];
  if (from == to) return {};
  return {text_map_ + from, static_cast<size_t>(to - from)};
}

}  // namespace tool
