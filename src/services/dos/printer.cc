// The printer device: a file appended to, or a command piped into.
//
// Nothing is opened or started until the first bytes go out, so a print job that prints
// nothing leaves no file behind and starts no command. Each close ends the command; the
// next bytes start it again, one printer job per stretch of printing.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "services/dos/dos.h"

namespace {

constexpr size_t buffer_limit = size_t{1} << 20;

bool is_pipe(const std::string& target) { return !target.empty() && target[0] == '|'; }

// A closed reader must come back as EPIPE, not end the program.
class SigpipeIgnored {
 public:
  SigpipeIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~SigpipeIgnored() { sigaction(SIGPIPE, &saved_, nullptr); }
  SigpipeIgnored(const SigpipeIgnored&) = delete;
  SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

 private:
  struct sigaction saved_ {};
};

// Writes every byte; the errno of the failure, or 0.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

Printer::Printer(std::string target) : target_(std::move(target)) {}

Printer::~Printer() { close(); }

bool Printer::open() {
  if (pipe_ != nullptr || fd_ >= 0) return true;
  if (is_pipe(target_)) {
    errno = 0;
    pipe_ = popen(target_.c_str() + 1, "we");
    if (pipe_ == nullptr)
      return fail(errno != 0 ? errno : ENOMEM, "the printer command did not start");
    return true;
  }
  fd_ = ::open(target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return fail(errno, "");
  return true;
}

bool Printer::write(std::string_view bytes) {
  if (failed_) return false;
  buffer_.append(bytes);
  if (buffer_.size() >= buffer_limit) return flush();
  return true;
}

bool Printer::flush() {
  if (failed_) return false;
  if (buffer_.empty()) return true;
  if (!open()) return false;
  int err = 0;
  if (pipe_ != nullptr) {
    SigpipeIgnored guard;
    err = write_all(fileno(pipe_), buffer_);
  } else {
    err = write_all(fd_, buffer_);
  }
  buffer_.clear();
  if (err != 0) return fail(err, "");
  return true;
}

bool Printer::close() {
  flush();
  if (pipe_ != nullptr) {
    const int status = pclose(pipe_);
    pipe_ = nullptr;
    if (!failed_) {
      if (status == -1) return fail(errno, "");
      if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return fail(EIO,
                    "the printer command ended with status " + std::to_string(WEXITSTATUS(status)));
      if (WIFSIGNALED(status))
        return fail(EIO, "the printer command ended on signal " + std::to_string(WTERMSIG(status)));
    }
  }
  if (fd_ >= 0) {
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0 && errno != EINTR && !failed_) return fail(errno, "");
  }
  return !failed_;
}

bool Printer::fail(int err, std::string cause) {
  const int code = dos_error_for_errno(err);
  failed_ = true;
  failure_.dos_error = code;
  failure_.file = target_;
  failure_.cause = cause.empty() ? dos_error_text(code) : dos_error_text(code) + ": " + cause;
  buffer_.clear();
  return false;
}
