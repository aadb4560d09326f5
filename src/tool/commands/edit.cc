// edit NUMBER: one tape in the user's editor ($VISUAL, else $EDITOR) as the JSON object
// export writes, checked when saved as import checks a row (and offered again while it
// is refused), then written back all or nothing, with a backup first. The program's lock
// is held throughout: refused while the program has the table (exit status 3).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The editor's command as the shell reads it, with the file as its last word.
void run_editor(const std::string& command, const std::string& file) {
  const pid_t pid = fork();
  if (pid < 0)
    throw ToolError(kBadUsage, std::string("cannot start the editor: ") + std::strerror(errno));
  if (pid == 0) {
    const std::string line = command + " \"$1\"";
    execl("/bin/sh", "sh", "-c", line.c_str(), "sh", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw ToolError(kBadUsage, "the editor (" + command + ") ended with status " +
                                   std::to_string(WIFEXITED(status) ? WEXITSTATUS(status)
                                                                    : 128 + WTERMSIG(status)) +
                                   ": nothing changed");
}

// The file the tape is edited in, readable by the user alone, gone with the command.
class EditFile {
 public:
  EditFile(const std::string& number, const std::string& text) : fs_(tool_file_system()) {
    const char* folder = std::getenv("TMPDIR");
    const std::string prefix = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                               "/spoolchronicle-tape-" + number + "-";
    const int fd = create_unguessable(fs_, prefix, 6, ".json", O_WRONLY, 0600, path_);
    if (fd < 0) throw ToolError(kBadUsage, prefix + "*.json: " + std::strerror(errno));
    const int err = write_at(fs_, fd, text.data(), text.size(), 0);
    fs_.close(fd);
    if (err != 0) {
      fs_.unlink(path_);
      throw ToolError(kBadUsage, path_ + ": cannot be written: nothing changed");
    }
  }
  ~EditFile() { fs_.unlink(path_); }
  EditFile(const EditFile&) = delete;
  EditFile& operator=(const EditFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  FileSystem& fs_;
  std::string path_;
};

// The saved text checked as import checks a row: its record, or the messages that refuse it.
std::vector<std::string> check_saved(const Table& table, const std::string& path, Checked& checked,
                                     Output& out) {
  std::vector<std::string> faults;
  try {
    ImportFile file(path, 0, true);
    RowCheck check(table, file.name(), "");
    check_every_row(file, check, checked);
    for (const Note& note : checked.refusals)
      faults.push_back(located(file.name(), note.at, "refused: " + note.what));
    for (const Note& note : checked.look_alikes)
      out.line(visible(located(file.name(), note.at, "look-alike: " + note.what)));
  } catch (const ToolError& e) {
    faults.push_back(e.what());
  }
  return faults;
}

void run_edit(const Place& place, const TapeChoice& choice, int& status) {
  LockedCatalogue catalogue(place);
  const Table& table = catalogue.table();
  const long n = catalogue.find(choice);
  const TextCodec code_page(table.language_driver());
  const std::string before = record_bytes(table, n);
  const std::string number(trim(choice.number));
  const EditFile file(number, tape_object(table, n, code_page));
  const std::string command = editor();
  Output out;
  Checked checked;
  for (;;) {
    out.flush();
    run_editor(command, file.path());
    checked = {};
    const std::vector<std::string> faults = check_saved(table, file.path(), checked, out);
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
  const std::string kept = catalogue.rewrite(n, checked.record, out);
  out.line("Tape " + visible(number) + " (record " + std::to_string(n) + ") changed in " +
           visible(catalogue.path()) + ".");
  if (!kept.empty()) out.line("The table as it was kept as " + visible(kept) + ".");
  out.finish();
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
