// edit NUMBER: one tape in the user's editor ($VISUAL, else $EDITOR, run by the shell) as
// the JSON object export writes, checked when saved as import checks a row (and offered
// again while it is refused), then written back all or nothing, with a backup first. A
// field left as it was shown is written back byte for byte, even one import would refuse.
// The program's lock is held throughout: refused while the program has the table (exit
// status 3). Ended by a signal, the command ends its editor and removes its copy of the
// tape; the copies a killed edit left are removed by the next one.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/basics.h"
#include "services/dos/file_system.h"
#include "tool/commands/commands.h"
#include "tool/shared/import_rows.h"
#include "tool/shared/json_text.h"
#include "tool/shared/output_file.h"
#include "tool/shared/row_check.h"
#include "tool/shared/tape_change.h"

namespace tool {
namespace {

// The tape as export writes it, a field a line, to be easy to edit.
std::string tape_object(const Table& table, long n, const TextCodec& code_page) {
  std::string out = "{", scratch;
  for (int f = 0; f < table.field_count(); ++f) {
    out += f == 0 ? "\n  " : ",\n  ";
    append_json_string(out, table.field_spec(f).name);
    out += ": ";
    append_json_field(out, table, n, f, code_page, scratch);
  }
  return out + "\n}\n";
}

std::string editor() {
  for (const char* name : {"VISUAL", "EDITOR"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  throw ToolError(kBadUsage, "set VISUAL or EDITOR to the editor to use: nothing changed");
}

// While the tape is out in the editor: the copy's path and the editor's process group, for
// a signal to end them with the command.
char scratch_path[4096];
volatile sig_atomic_t editor_group = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction before_ours[3];
bool handlers_ours = false;

void on_ending_signal(int signal) {
  if (const pid_t group = editor_group; group > 0) {
    // An editor ignores an interrupt; it ends on a hang-up or a terminate, stopped or not.
    ::kill(-group, signal == SIGHUP ? SIGHUP : SIGTERM);
    ::kill(-group, SIGCONT);
  }
  // Only what a signal handler may call: the host's unlink, not the file system's face.
  if (scratch_path[0] != '\0') ::unlink(scratch_path);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// The ending signals blocked, and given back as they were, for the span of a fork.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kEndingSignals) sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~EndingSignalsBlocked() { give_back(); }
  void give_back() const { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

// The descriptor of the terminal the command runs in the foreground of (standard input,
// output or error), or -1.
int foreground_terminal() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (isatty(fd) == 1 && tcgetpgrp(fd) == getpgrp()) return fd;
  return -1;
}

// Hands the terminal to a process group (the editor's, or ours back), as a shell does for
// its jobs; nothing without one.
void hand_terminal(int terminal, pid_t group) {
  if (terminal < 0) return;
  sigset_t set, before;
  sigemptyset(&set);
  sigaddset(&set, SIGTTOU);
  sigprocmask(SIG_BLOCK, &set, &before);
  tcsetpgrp(terminal, group);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// The editor's command as the shell reads it, with the file as its last word. It runs in
// a process group of its own (with the terminal while it runs), so that all it starts can
// be ended with it.
void run_editor(const std::string& command, const std::string& file) {
  const int terminal = foreground_terminal();
  const std::string line = command + " \"$1\"";
  pid_t pid = -1;
  {
    const EndingSignalsBlocked blocked;
    pid = fork();
    if (pid == 0) {
      if (handlers_ours)
        for (size_t i = 0; i < std::size(kEndingSignals); ++i)
          sigaction(kEndingSignals[i], &before_ours[i], nullptr);
      setpgid(0, 0);
      hand_terminal(terminal, getpid());
      blocked.give_back();
      execl("/bin/sh", "sh", "-c", line.c_str(), "sh", file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid > 0) {
      setpgid(pid, pid);
      editor_group = pid;
    }
  }
  if (pid < 0)
    throw ToolError(kBadUsage, std::string("cannot start the editor: ") + std::strerror(errno));
  hand_terminal(terminal, pid);
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      status = 0;
      break;
    }
    if (!WIFSTOPPED(status)) break;
    // The editor stopped (Ctrl-Z): so does the command, the terminal its shell's again.
    hand_terminal(terminal, getpgrp());
    raise(SIGTSTP);
    hand_terminal(terminal, pid);
    kill(-pid, SIGCONT);
  }
  editor_group = 0;
  hand_terminal(terminal, getpgrp());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw ToolError(kBadUsage, "the editor (" + command + ") ended with status " +
                                   std::to_string(WIFEXITED(status) ? WEXITSTATUS(status)
                                                                    : 128 + WTERMSIG(status)) +
                                   ": nothing changed");
}

constexpr char kCopyPrefix[] = "spoolchronicle-edit-";

// Removes the copies of tapes that edits killed outright left in `folder`: named by the
// edit's process (spoolchronicle-edit-PID-tape-...), ours, plain files, and only where
// that process is gone.
void remove_stale_copies(FileSystem& fs, const std::string& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kCopyPrefix, 0) != 0 || name.size() < 5 ||
        name.compare(name.size() - 5, 5, ".json") != 0)
      continue;
    const size_t digits = std::strlen(kCopyPrefix);
    const size_t dash = name.find("-tape-", digits);
    if (dash == std::string::npos || dash == digits || dash - digits > 9 ||
        name.find_first_not_of("0123456789", digits) != dash)
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name.substr(digits, dash - digits)));
    struct stat st;
    const std::string path = folder + "/" + name;
    if (pid <= 0 || pid == getpid() || fs.lstat(path, st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != getuid())
      continue;
    if (::kill(pid, 0) != 0 && errno == ESRCH) fs.unlink(path);
  }
}

// The file the tape is edited in, readable by the user alone, gone with the command (by a
// signal too).
class EditFile {
 public:
  EditFile(const std::string& number, const std::string& text) : fs_(tool_file_system()) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    remove_stale_copies(fs_, folder);
    const std::string prefix =
        folder + "/" + kCopyPrefix + std::to_string(getpid()) + "-tape-" + number + "-";
    const int fd = create_unguessable(fs_, prefix, 6, ".json", O_WRONLY, 0600, path_);
    if (fd < 0) throw ToolError(kBadUsage, prefix + "*.json: " + std::strerror(errno));
    const int err = write_at(fs_, fd, text.data(), text.size(), 0);
    fs_.close(fd);
    if (err != 0) {
      fs_.unlink(path_);
      throw ToolError(kBadUsage, path_ + ": cannot be written: nothing changed");
    }
    if (path_.size() < sizeof scratch_path) {
      std::memcpy(scratch_path, path_.c_str(), path_.size() + 1);
      struct sigaction ours {};
      ours.sa_handler = on_ending_signal;
      sigemptyset(&ours.sa_mask);
      for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
        sigaction(kEndingSignals[i], nullptr, &before_ours[i]);
        // One the command was started to ignore (nohup) stays ignored.
        if (before_ours[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &ours, nullptr);
      }
      handlers_ours = true;
    }
  }
  ~EditFile() {
    if (handlers_ours)
      for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &before_ours[i], nullptr);
    handlers_ours = false;
    scratch_path[0] = '\0';
    fs_.unlink(path_);
  }
  EditFile(const EditFile&) = delete;
  EditFile& operator=(const EditFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  FileSystem& fs_;
  std::string path_;
};

// A JSON object of a tape as the reader reads it: its keys in order and their values.
struct TapeObject {
  std::vector<std::string> names;
  ImportRow row;
};

// Reads the object `file` holds, its keys told to `check` (as import reads a row). Throws
// ToolError.
TapeObject read_object(ImportFile& file, RowCheck& check) {
  TapeObject object;
  file.read(
      [&](const std::string& column, Position at) {
        object.names.push_back(column);
        return check.column(column, at);
      },
      [&](const ImportRow& row) { object.row = row; });
  object.row.cells.resize(object.names.size());
  return object;
}

// A value that every field of its type takes, to stand in the check for a field that is
// kept as it was.
Cell stand_in(const FieldSpec& spec) {
  if (spec.type == 'N' || spec.type == 'F') return {Cell::number, "0"};
  if (spec.type == 'L') return {Cell::boolean, "true"};
  return {Cell::string, "x"};
}

// The saved text checked as import checks a row, the fields left as `shown` had them taken
// back byte for byte from `before`: its record, or the messages that refuse it.
std::vector<std::string> check_saved(const Table& table, const std::string& path,
                                     const TapeObject& shown, const std::string& before,
                                     Checked& checked, Output& out) {
  std::vector<std::string> faults;
  try {
    ImportFile file(path, 0, true);
    RowCheck check(table, file.name(), "");
    TapeObject saved = read_object(file, check);
    std::vector<int> kept;  // the fields as they were shown
    for (size_t c = 0; c < saved.names.size(); ++c) {
      const Cell& cell = saved.row.cells[c];
      for (size_t s = 0; s < shown.names.size(); ++s) {
        const Cell& was = shown.row.cells[s];
        if (shown.names[s] != saved.names[c] || was.kind != cell.kind || was.text != cell.text)
          continue;
        const int field = table.field(saved.names[c]);
        if (field < 0) break;
        kept.push_back(field);
        saved.row.cells[c] = stand_in(table.field_spec(field));
        break;
      }
    }
    check.check(saved.row, checked);
    if (checked.no_value) checked.refusals.push_back({saved.row.at, "a row with no value at all"});
    for (int field : kept) {
      const size_t at = check.offset(field);
      const size_t width = static_cast<size_t>(table.field_spec(field).width);
      checked.record.replace(at, width, before, at, width);
    }
    // A row of kept blank fields and blanked ones holds no value, though the check had
    // stand-ins.
    if (checked.refusals.empty() && !kept.empty() &&
        checked.record.find_first_not_of(' ', 1) == std::string::npos)
      checked.refusals.push_back({saved.row.at, "a row with no value at all"});
    for (const Note& note : checked.refusals)
      faults.push_back(located(file.name(), note.at, "refused: " + note.what));
    for (const Note& note : checked.look_alikes)
      out.line(visible(located(file.name(), note.at, "look-alike: " + note.what)));
  } catch (const ToolError& e) {
    faults.push_back(e.what());
  }
  return faults;
}

// The tape as the editor is given it, read back as the saved text will be.
TapeObject shown_object(const Table& table, const std::string& path) {
  ImportFile file(path, 0, true);
  RowCheck check(table, file.name(), "");
  return read_object(file, check);
}

void run_edit(const Place& place, const TapeChoice& choice, int& status) {
  LockedCatalogue catalogue(place);
  const Table& table = catalogue.table();
  const long n = catalogue.find(choice);
  const TextCodec code_page(table.language_driver());
  const std::string before = record_bytes(table, n);
  const std::string number(trim(choice.number));
  const EditFile file(number, tape_object(table, n, code_page));
  const TapeObject shown = shown_object(table, file.path());
  const std::string command = editor();
  Output out;
  Checked checked;
  for (;;) {
    out.flush();
    run_editor(command, file.path());
    checked = {};
    const std::vector<std::string> faults =
        check_saved(table, file.path(), shown, before, checked, out);
    if (faults.empty()) break;
    for (const std::string& fault : faults) out.line(visible(fault));
    if (!answered_yes(out, "Edit again? [Y/n] ", true)) {
      out.line("Nothing changed.");
      out.finish();
      status = kFindings;
      return;
    }
  }
  if (checked.record == before) {
    out.line("Nothing changed: tape " + visible(number) + " is as it was.");
    out.finish();
    status = kDone;
    return;
  }
  out.before_change();
  const std::string kept = catalogue.rewrite(n, checked.record, out);
  out.line("Tape " + visible(number) + " (record " + std::to_string(n) + ") changed in " +
           visible(catalogue.path()) + ".");
  if (!kept.empty()) out.line("The table as it was kept as " + visible(kept) + ".");
  out.finish_after_change();
  status = kDone;
}

}  // namespace

void add_edit_command(CLI::App& app, Place& place, int& status) {
  auto choice = std::make_shared<TapeChoice>();
  CLI::App* command = app.add_subcommand(
      "edit", "change one tape in your editor ($VISUAL or $EDITOR), as a JSON object");
  add_place_options(*command, place);
  command->add_option("NUMBER", choice->number, "the tape's number")->required();
  command
      ->add_option("--record", choice->record, "which record, where several tapes have the number")
      ->check(CLI::PositiveNumber);
  command->callback([&place, &status, choice] { run_edit(place, *choice, status); });
}

}  // namespace tool
