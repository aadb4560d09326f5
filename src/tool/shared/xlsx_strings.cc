#include "tool/shared/xlsx_strings.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
int unnamed_file() {
  const std::string folder = temporary_folder();
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + "/spoolchronicle-strings-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) failed("cannot make a file");
  ::unlink(name.c_str());
  return fd;
}

void write_all(int fd, std::string& buffer) {
  for (size_t done = 0; done < buffer.size();) {
    const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed("cannot write");
    done += static_cast<size_t>(n);
  }
  buffer.clear();
}

const void* map(int fd, size_t size) {
  if (size == 0) return nullptr;
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) failed("cannot read back");
  return at;
}

}  // namespace

XlsxStrings::~XlsxStrings() {
  if (text_map_ != nullptr) ::munmap(const_cast<char*>(text_map_), text_size_);
  if (place_map_ != nullptr) ::munmap(const_cast<uint64_t*>(place_map_), place_size_);
  if (texts_ >= 0) ::close(texts_);
  if (places_ >= 0) ::close(places_);
}

void XlsxStrings::add(std::string_view text) {
  if (texts_ < 0) {
    texts_ = unnamed_file();
    places_ = unnamed_file();
  }
  place_buffer_.append(reinterpret_cast<const char*>(&written_), sizeof written_);
  text_buffer_.append(text);
  written_ += text.size();
  ++count_;
  if (text_buffer_.size() >= (1 << 20) || place_buffer_.size() >= (1 << 20)) flush();
}

void XlsxStrings::flush() {
  write_all(texts_, text_buffer_);
  write_all(places_, place_buffer_);
}

void XlsxStrings::finish() {
  if (texts_ < 0) return;
  // The end of the last one.
  place_buffer_.append(reinterpret_cast<const char*>(&written_), sizeof written_);
  flush();
  text_size_ = written_;
  place_size_ = (count_ + 1) * sizeof(uint64_t);
  text_map_ = static_cast<const char*>(map(texts_, text_size_));
  place_map_ = static_cast<const uint64_t*>(map(places_, place_size_));
}

std::string_view XlsxStrings::operator[](size_t n) const {
  const uint64_t from = place_map_[n], to = place_map_[n + 1];
  if (from == to) return {};
  return {text_map_ + from, static_cast<size_t>(to - from)};
}

}  // namespace tool
