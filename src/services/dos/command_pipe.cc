#include "services/dos/command_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/conversion.h"

extern char** environ;

namespace {

// How long one wait lasts before the loop turn: Alt-C is answered within this.
constexpr int step_ms = 5;
// Error text kept: its first line is all the failure report shows.
constexpr size_t error_text_limit = 4096;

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

void set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The spawn's set-up, freed however it ends.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

int write_waiting(int fd, std::string_view& rest, const CommandPipe::Waiting& waiting) {
  set_nonblocking(fd);
  SigpipeIgnored guard;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n >= 0) {
      rest.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (!waiting) return EAGAIN;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, step_ms) < 0 && errno != EINTR) return errno;
    waiting();
  }
  return 0;
}

CommandPipe::CommandPipe(std::string command) : command_(std::move(command)) {}

CommandPipe::~CommandPipe() {
  close_fd(input_);
  close_fd(unread_);
  close_errors();
  if (pid_ > 0 && !ended_) waitpid(pid_, nullptr, WNOHANG);
}

int CommandPipe::start() {
  int in[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0) return errno;
  if (pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(in[0]);
    ::close(in[1]);
    return e;
  }
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, err[1], STDERR_FILENO);
  // A session of its own: no controlling terminal to write on or read from.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setflags(&setup.attributes,
                           static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK));
  std::string sh = "sh", dash_c = "-c";
  char* argv[] = {sh.data(), dash_c.data(), command_.data(), nullptr};
  const int rc = posix_spawn(&pid_, "/bin/sh", &setup.actions, &setup.attributes, argv, environ);
  ::close(err[1]);
  if (rc != 0) {
    pid_ = -1;
    ::close(in[0]);
    ::close(in[1]);
    ::close(err[0]);
    return rc;
  }
  unread_ = in[0];
  input_ = in[1];
  errors_ = err[0];
  set_nonblocking(input_);
  set_nonblocking(errors_);
  return 0;
}

bool CommandPipe::ended() {
  if (!ended_ && pid_ > 0) {
    const pid_t done = waitpid(pid_, &status_, WNOHANG);
    ended_ = done == pid_ || (done < 0 && errno != EINTR);
  }
  return ended_;
}

int CommandPipe::write(std::string_view& rest, const Waiting& waiting) {
  if (input_ < 0 || ended()) return EPIPE;
  read_errors();
  if (!waiting) return write_waiting(input_, rest, nullptr);
  // The pipe never closes while our reader holds it: a command that ended ends the wait.
  struct Ended {};
  try {
    return write_waiting(input_, rest, [&] {
      read_errors();
      if (ended()) throw Ended{};
      waiting();
    });
  } catch (const Ended&) {
    return EPIPE;
  }
}

CommandPipe::Ending CommandPipe::finish(const Waiting& waiting) {
  close_fd(input_);
  Ending ending;
  while (pid_ > 0) {
    read_errors();
    if (ended()) break;
    // Its error text, or the end of the step, whichever comes first.
    pollfd p{errors_, POLLIN, 0};
    if (poll(&p, errors_ >= 0 ? 1 : 0, step_ms) < 0 && errno != EINTR) break;
    if (waiting) waiting();
  }
  pid_ = -1;
  ending.status = status_;
  // What is still in the pipe the command never read.
  int unread = 0;
  if (unread_ >= 0 && ioctl(unread_, FIONREAD, &unread) == 0 && unread > 0)
    ending.unread = static_cast<size_t>(unread);
  close_fd(unread_);
  read_errors();  // what it wrote just before it ended; a child of its own may hold on
  close_errors();
  ending.error_line = first_error_line(error_text_);
  return ending;
}

// Takes in whatever error text is there, keeping the start of it; at its end the pipe is
// closed, so a command that closed its error output early is not polled again.
void CommandPipe::read_errors() {
  char chunk[4096];
  while (errors_ >= 0) {
    const ssize_t n = ::read(errors_, chunk, sizeof chunk);
    if (n > 0) {
      const size_t room = error_text_limit - std::min(error_text_limit, error_text_.size());
      error_text_.append(chunk, std::min(room, static_cast<size_t>(n)));
    } else if (n == 0) {
      close_errors();
    } else if (errno != EINTR) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) close_errors();
      return;
    }
  }
}

void CommandPipe::close_errors() { close_fd(errors_); }

std::string first_error_line(std::string_view error_text) {
  size_t start = error_text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return "";
  std::string_view line = error_text.substr(start);
  line = line.substr(0, line.find('\n'));
  // A byte that is not UTF-8, or a sequence cut short, is shown as "?".
  const Conversion to_437("IBM437//TRANSLIT", "UTF-8");
  std::string out = to_437.convert_lenient(line, '?');
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}
