#include "tool/shared/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "services/dos/file_system.h"
#include "tool/shared/tool.h"

namespace tool {
namespace {

// The length of the UTF-8 sequence at `at`, or 0 when none starts there whole.
size_t sequence_length(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                                                       : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  return length;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the links from `path` lead through a descriptor's name (/dev/stdout, /dev/fd/N,
// /proc/PID/fd/N): that descriptor of this process, kOtherProcess for another's, or
// kNoDescriptor when they lead to none.
constexpr int kNoDescriptor = -1, kOtherProcess = -2;
int descriptor_named(std::string path) {
  const std::string own = "/proc/" + std::to_string(getpid()) + "/fd";
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return kNoDescriptor;
    char real[PATH_MAX];
    const std::string folder = folder_of(path);
    if (realpath(folder.c_str(), real) != nullptr) {
      const std::string where = real;
      if (where == own) return std::atoi(path.c_str() + path.rfind('/') + 1);
      if (where.rfind("/proc/", 0) == 0 && where.size() > 3 &&
          where.compare(where.size() - 3, 3, "/fd") == 0)
        return kOtherProcess;
    }
    char link[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) return kNoDescriptor;
    const std::string next(link, static_cast<size_t>(n));
    path = next.front() == '/' ? next : folder + "/" + next;
  }
  return kNoDescriptor;
}

// True when `path` is `table`'s name in its folder, in any case.
bool same_name_any_case(const std::string& path, const std::string& table) {
  if (table.empty()) return false;
  const auto name = [](const std::string& p) { return p.substr(p.rfind('/') + 1); };
  if (strcasecmp(name(path).c_str(), name(table).c_str()) != 0) return false;
  char here[PATH_MAX], there[PATH_MAX];
  return realpath(folder_of(path).c_str(), here) != nullptr &&
         realpath(folder_of(table).c_str(), there) != nullptr && std::strcmp(here, there) == 0;
}

// The standard streams held on /dev/null because the command was started without them.
bool held_stream[3] = {false, false, false};

}  // namespace

void hold_standard_streams() {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The process's own streams, before any file: not a file of the catalogue's.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null < 0) continue;
    if (null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
    held_stream[fd] = true;
  }
}

bool names_a_stream(const std::string& path) {
  if (path.empty()) return false;
  if (descriptor_named(path) != kNoDescriptor) return true;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

void let_go_held_streams() {
  for (int fd = 0; fd < 3; ++fd)
    if (held_stream[fd]) {
      ::close(fd);
      held_stream[fd] = false;
    }
}

std::string visible(std::string_view text, bool lines) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      shown += (byte < 0x20 && !(lines && byte == '\n')) || byte == 0x7F ? '?' : text[i];
      continue;
    }
    const size_t length = sequence_length(text, i);
    if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      shown += '?';  // U+0080 to U+009F
    } else if (length > 0) {
      shown.append(text.substr(i, length));
    } else {
      // A byte in no whole sequence: a raw C1 byte is a control to an 8-bit terminal.
      shown += byte < 0xA0 ? '?' : text[i];
      continue;
    }
    i += length - 1;
  }
  return shown;
}

Output::Output(Kind kind) : kind_(kind), stream_(STDOUT_FILENO) {
  if (held_stream[STDOUT_FILENO]) {
    failed_ = true;
    message_ = "standard output: closed";
  }
}

Output::Output(const std::string& path, const std::string& protect, Kind kind)
    : path_(path), kind_(kind) {
  if (path_.empty()) {
    stream_ = STDOUT_FILENO;
    if (held_stream[STDOUT_FILENO]) {
      failed_ = true;
      message_ = "standard output: closed";
    }
    return;
  }
  struct stat target {};
  if (stat(path_.c_str(), &target) != 0) {
    if (errno != ENOENT) throw ToolError(kBadUsage, path_ + ": " + std::strerror(errno));
    // The program finds its table whatever the case of its name: a new file at the same
    // name in another case would be taken for it.
    if (same_name_any_case(path_, protect))
      throw ToolError(kBadUsage, path_ + ": that is the table being read");
  } else {
    struct stat table {};
    if (stat(protect.c_str(), &table) == 0 && target.st_dev == table.st_dev &&
        target.st_ino == table.st_ino)
      throw ToolError(kBadUsage, path_ + ": that is the table being read");
    if (S_ISDIR(target.st_mode)) throw ToolError(kBadUsage, path_ + ": a folder, not a file");
    if (S_ISSOCK(target.st_mode)) throw ToolError(kBadUsage, path_ + ": a socket, not a file");
    if (S_ISBLK(target.st_mode)) throw ToolError(kBadUsage, path_ + ": a disk, not a file");
    const int descriptor = descriptor_named(path_);
    if (descriptor >= 0) {
      stream_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    } else if (descriptor == kOtherProcess || !S_ISREG(target.st_mode)) {
      stream_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (descriptor >= 0 || descriptor == kOtherProcess || !S_ISREG(target.st_mode)) {
      if (stream_ < 0) throw ToolError(kBadUsage, path_ + ": " + std::strerror(errno));
      own_stream_ = true;
      return;
    }
  }
  file_ =
      std::make_unique<FileReplacement>(host_file_system(), path_, FileReplacement::Links::follow);
  Failure failure;
  if (!file_->begin(failure)) throw ToolError(kBadUsage, failure.file + ": " + failure.cause);
}

Output::~Output() {
  if (!file_ && !finished_ && kind_ == Kind::person) flush();
  if (own_stream_) ::close(stream_);
}

void Output::write(std::string_view bytes) {
  buffer_ += bytes;
  maybe_flush();
}

void Output::print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    const size_t at = buffer_.size();
    buffer_.resize(at + static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer_.data() + at, static_cast<size_t>(length) + 1, format, again);
    buffer_.resize(at + static_cast<size_t>(length));
  }
  va_end(again);
  maybe_flush();
}

void Output::flush() { flush_to(buffer_.size()); }

void Output::flush_part() {
  // Whole lines only while more may come, so no character is cut in two.
  const size_t line_end = buffer_.rfind('\n');
  flush_to(kind_ == Kind::data || line_end == std::string::npos ? buffer_.size() : line_end + 1);
}

void Output::flush_to(size_t end) {
  if (kind_ == Kind::data) {
    send(std::string_view(buffer_).substr(0, end));
  } else {
    shown_ = visible(std::string_view(buffer_).substr(0, end), true);
    send(shown_);
  }
  buffer_.erase(0, end);
}

void Output::send(std::string_view bytes) {
  if (failed_ || bytes.empty()) return;
  if (file_) {
    Failure failure;
    if (!file_->write(bytes, failure)) {
      failed_ = true;
      message_ = failure.file + ": " + failure.cause;
    }
    return;
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(stream_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      message_ = (path_.empty() ? std::string("standard output") : path_) + ": " +
                 std::strerror(n < 0 ? errno : EIO);
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void Output::finish() {
  finished_ = true;
  flush();
  if (!failed_ && file_) {
    Failure failure;
    if (!file_->commit(false, failure)) {
      failed_ = true;
      message_ = failure.file + ": " + failure.cause;
    }
  }
  if (!failed_ && own_stream_) {
    own_stream_ = false;
    if (::close(stream_) != 0) {
      failed_ = true;
      message_ = path_ + ": " + std::strerror(errno);
    }
  }
  if (failed_) throw ToolError(kBadUsage, message_);
}

void Output::before_change() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  flush();
  if (failed_) throw ToolError(kBadUsage, message_ + ": nothing changed");
}

void Output::finish_after_change() {
  try {
    finish();
  } catch (const ToolError& e) {
    std::fprintf(stderr,
                 "spoolchronicle-tool: %s: the report could not be written; the change was "
                 "made\n",
                 visible(e.what()).c_str());
  }
}

}  // namespace tool
