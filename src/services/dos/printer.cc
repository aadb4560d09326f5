// The printer device: a file appended to, or a command piped into.
//
// Nothing is opened or started until the first bytes go out, so a print job that prints
// nothing leaves no file behind and starts no command. Each close ends the command; the
// next bytes start it again, one printer job per stretch of printing.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "services/dos/command_pipe.h"
#include "services/dos/dos.h"
#include "services/dos/file_system.h"

namespace {

bool is_pipe(const std::string& target) { return !target.empty() && target[0] == '|'; }

// A printer without a loop turn of its own still waits for the device.
const std::function<void()>& or_just_wait(const std::function<void()>& waiting) {
  static const std::function<void()> just_wait = [] {};
  return waiting ? waiting : just_wait;
}

}  // namespace

Printer::Printer(std::string target, FileSystem* fs)
    : target_(std::move(target)), fs_(fs ? fs : &host_file_system()) {}

Printer::~Printer() {
  let_go();
  close();
}

bool Printer::open() {
  if (command_ || fd_ >= 0) return true;
  if (is_pipe(target_)) {
    auto command = std::make_unique<CommandPipe>(target_.substr(1));
    if (const int err = command->start()) return fail(err, "the printer command did not start");
    command_ = std::move(command);
    return true;
  }
  struct stat st;
  made_ = fs_->stat(target_, st) != 0;
  fd_ = fs_->open(target_, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (fd_ < 0) return fail(errno, "");
  // A device or a FIFO takes the bytes as a stream; a regular file at its end.
  regular_ = fs_->fstat(fd_, st) == 0 && S_ISREG(st.st_mode);
  at_ = regular_ ? st.st_size : 0;
  return true;
}

bool Printer::write(std::string_view bytes) {
  if (failed_) return false;
  // A whole piece goes out as it is given, without a copy into the buffer.
  if (buffer_.empty() && bytes.size() >= piece) return put_out(bytes, false);
  buffer_.append(bytes);
  if (buffer_.size() >= piece) return flush();
  return true;
}

bool Printer::flush() {
  if (failed_) return false;
  if (buffer_.empty()) return true;
  return put_out(buffer_, true);
}

// Writes `bytes`, the buffer's (`buffered`) or a piece given whole, to the device.
bool Printer::put_out(std::string_view bytes, bool buffered) {
  // Let go, a command not started stays so: its job was cut short anyway.
  if (let_go_ && !command_ && is_pipe(target_)) return false;
  if (!open()) return false;
  static const std::function<void()> no_waiting;
  const std::function<void()>& waiting = let_go_ ? no_waiting : or_just_wait(waiting_);
  std::string_view rest(bytes);
  int err = 0;
  try {
    if (command_) {
      err = command_->write(rest, waiting);
    } else if (regular_) {
      err = write_at(*fs_, fd_, rest.data(), rest.size(), static_cast<off_t>(at_));
      if (err == 0) at_ += static_cast<long long>(rest.size());
    } else {
      err = write_waiting(fd_, rest, waiting);
    }
  } catch (...) {
    // The rest is still to go.
    if (buffered)
      buffer_.erase(0, buffer_.size() - rest.size());
    else
      buffer_.assign(rest);
    throw;
  }
  if (buffered) buffer_.clear();
  if (err == 0) return true;
  if (command_ && err == EPIPE) return end_command(false);  // it stopped reading: it says why
  return fail(err, "");
}

bool Printer::close() {
  flush();
  if (command_) end_command(true);
  if (fd_ >= 0) {
    // What was printed is kept as a table's edits are: on the disk when printing stops.
    if (regular_ && !failed_ && fs_->fsync(fd_) != 0) fail(errno, "");
    const int rc = fs_->close(fd_);
    fd_ = -1;
    if (rc != 0 && errno != EINTR && !failed_) return fail(errno, "");
    if (made_ && !failed_ && fs_->sync_folder(target_) != 0) return fail(errno, "");
    made_ = false;
  }
  return !failed_;
}

// Waits for the command to end. It failed when it ended badly or stopped reading before the
// last byte (also one the pipe took but it never read); the first line of its error text
// says why, else its status does.
bool Printer::end_command(bool took_all) {
  if (let_go_) {
    command_.reset();
    return !failed_;
  }
  const CommandPipe::Ending end = command_->finish(or_just_wait(waiting_));
  command_.reset();
  if (failed_) return false;
  const int status = end.status;
  if (took_all && end.unread == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  const int code = dos_error_for_errno(EIO);
  if (!end.error_line.empty()) return fail_as(code, end.error_line);
  std::string why = "the printer command stopped reading";
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    why = "the printer command ended with status " + std::to_string(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    why = "the printer command ended on signal " + std::to_string(WTERMSIG(status));
  return fail_as(code, dos_error_text(code) + ": " + why);
}

bool Printer::fail(int err, std::string cause) {
  const int code = dos_error_for_errno(err);
  return fail_as(code, cause.empty() ? dos_error_text(code) : dos_error_text(code) + ": " + cause);
}

bool Printer::fail_as(int dos_error, std::string cause) {
  failed_ = true;
  failure_.dos_error = dos_error;
  // A command is no file: the report names the printer device, leaving the line's room to
  // the command's own words, which a pipeline's long text would take.
  failure_.file = is_pipe(target_) ? "PRN" : target_;
  failure_.cause = std::move(cause);
  buffer_.clear();
  return false;
}
