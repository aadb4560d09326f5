// spoolchronicle-tool: the shared parts of its commands.
//
// Every command works on one catalogue folder: the current directory, the folder given
// with --folder, or the folder a drive letter names (--drive L, through SPOOL_DRIVE_L as
// the program reads it). The tape table is opened through the table service: read-only
// without a lock for the commands that only read, with the program's exclusive lock for
// those that write. A command that cannot go on throws `ToolError` with its exit status.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "services/dos/dos.h"
#include "services/dos/file_system.h"
#include "services/table/table.h"

namespace CLI {
class App;
}

namespace tool {

class Output;

// Exit statuses: done; findings or refused rows; bad usage or unreadable input; in use.
enum ExitStatus : int { kDone = 0, kFindings = 1, kBadUsage = 2, kInUse = 3 };

struct ToolError : std::runtime_error {
  ToolError(int exit_status, const std::string& message)
      : std::runtime_error(message), status(exit_status) {}
  int status;
  bool located = false;  // the message starts FILE:LINE:COLUMN:, and stands as it is
};

// The options that say which catalogue folder a command works on.
struct Place {
  std::string folder;  // empty: the current directory (or the drive's folder)
  std::string drive;   // empty, or one letter
};
void add_place_options(CLI::App& command, Place& place);
// The platform settings a command works with (SPOOL_BACKUPS, the clock, the drives), and
// the catalogue folder `place` names, without opening anything; throws ToolError.
Dos place_settings(const Place& place);
// The file system every command writes through: the host's, or a test's disk in its place.
FileSystem& tool_file_system();
void set_tool_file_system(FileSystem* fs);  // null: the host's again
std::string place_folder(const Place& place, const Dos& dos);

// The tape table of a catalogue folder, open through the table service.
class Catalogue {
 public:
  // Throws ToolError: kInUse when the table is locked by the program (UseMode::plain),
  // kBadUsage when the folder or drive is wrong or the table cannot be opened.
  Catalogue(const Place& place, UseMode mode);
  Table& table() { return table_; }
  const Dos& dos() const { return dos_; }
  // The catalogue folder as the host knows it.
  const std::string& folder() const { return folder_; }
  // Throws the failure the table service reported last, if any.
  void throw_if_failed();

 private:
  Dos dos_;
  std::string folder_;
  Table table_;
  std::unique_ptr<Failure> failure_;
};

// The message and exit status for a failure the table service reported.
ToolError failure_error(const Failure& failure);

// Asks a yes-or-no question on the terminal through `out`; `by_default` for an empty
// answer, and no when standard input or output is no terminal.
bool answered_yes(Output& out, const std::string& question, bool by_default);

// True when standard error is a terminal (progress is shown only there).
bool progress_wanted();

}  // namespace tool
