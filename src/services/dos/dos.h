// The DOS platform: drives and file names, the program's clock, the printer device and
// the settings that configure them, as a DOS machine's configuration would.
//
// Settings (environment of the process, read once when `Dos` is made):
//   SPOOL_DRIVE_<letter>  the folder a drive letter names; C is the current directory
//                         unless set. A letter that names no folder is invalid (15).
//   SPOOL_CLOCK           "YYYY-MM-DD HH:MM:SS": the clock starts there (and runs on)
//                         instead of at the host's time.
//   SPOOL_PRINTER         the printer device: a file appended to, or "|command" to pipe
//                         into; PRINTER.TXT in the current directory by default. For the
//                         pdf type a folder the documents are written to (the current
//                         directory by default), or "|command".
//   SPOOL_PRINTER_TYPE    cp437 (the default: the bytes as they are), utf-8 (the pdf
//                         type's sheets as UTF-8 text) or pdf (one document per print
//                         job); any case.
//   SPOOL_PAPER           A4 or Letter, for the pdf and utf-8 types; by default the paper of the
//                         locale (LC_ALL, LC_PAPER, LANG), A4 where it states none.
//   SPOOL_PAUSE_US        microseconds per count of a counted pause (default 1000).
//   SPOOL_BACKUPS         how many backups of a table replaced whole are kept in the
//                         folder BACKUP beside it (default 10; 0 makes none).
// A setting with a value it cannot take is refused (`refused` names the first such); an
// empty one is as if unset.
#pragma once

#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/dos/failure.h"

enum class PrinterType { cp437, utf8, pdf };
enum class Paper { a4, letter };

struct Clock {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class FileSystem;

class Dos {
 public:
  // Reads the settings from the environment. The files of its drives are reached through
  // `fs` (the host's unless given), which must outlive it and its copies.
  Dos();
  explicit Dos(FileSystem& fs);
  // For tests: settings given directly, keyed by their names ("SPOOL_DRIVE_B", ...).
  explicit Dos(const std::map<std::string, std::string>& settings);
  Dos(const std::map<std::string, std::string>& settings, FileSystem& fs);

  // The file system the tables, indexes and report definitions are read and written through.
  FileSystem& file_system() const { return *fs_; }

  // The host path of a DOS file name: "B:KESTREL.DAT", "KESTREL.NTX" (current directory),
  // "c:colour.set". An existing file is found whatever the case of its name on disk; a
  // new one keeps the name as given. On failure (invalid drive) returns nothing and
  // fills `failure`.
  std::optional<std::string> resolve(std::string_view dos_name, Failure& failure) const;
  // The folder of a drive letter (case-insensitive), or nothing when it names no folder.
  std::optional<std::string> drive_folder(char letter) const;

  // The program's clock: runs from the host clock, or from SPOOL_CLOCK; DATE and TIME
  // set it for this run only.
  Clock now() const;
  void set_date(int year, int month, int day);
  void set_time(int hour, int minute, int second, int hundredths);
  // Today as MM/DD/YY.
  std::string date_mmddyy() const;

  // A setting that cannot be taken, named, with what it takes; empty when all are taken.
  // Nothing may start with one.
  const std::string& refused() const { return refused_; }

  long pause_us() const { return pause_us_; }
  long backups() const { return backups_; }
  const std::string& printer() const { return printer_; }
  PrinterType printer_type() const { return printer_type_; }
  Paper paper() const { return paper_; }

 private:
  FileSystem* fs_;
  std::map<char, std::string> drives_;
  long pause_us_ = 1000;
  long backups_ = 10;
  std::string printer_;
  PrinterType printer_type_ = PrinterType::cp437;
  Paper paper_ = Paper::a4;
  // The clock is a fixed offset from the host's monotonic-enough wall clock.
  double offset_seconds_ = 0;
  std::string refused_;
};

class CommandPipe;

// The printer device: bytes go out exactly as given, buffered, and reach the file or
// the pipe when `flush` is called (when printing stops) or the buffer is full. A command
// never writes on the screen: its output is thrown away, and when it fails, the first line
// of its error text is the failure's cause (and PRN its file). Waiting for the device (a
// pipe that is full, a command that has not ended) goes in steps of a few milliseconds,
// `waiting` called between them: the loop turn, which may throw to end the program.
class Printer {
 public:
  // A path, or "|command". A file is written through `fs` (the host's when null): a regular
  // one is synced when printing stops, and its folder too when the file is new.
  explicit Printer(std::string target, FileSystem* fs = nullptr);
  // Lets the device go (below) and closes it.
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  void set_waiting(std::function<void()> waiting) { waiting_ = std::move(waiting); }
  // The program is ending: from now on nothing waits for the device. What it takes at once
  // is written, a command not started is not started, and a command's input is closed
  // without waiting for it to end.
  void let_go() { let_go_ = true; }

  // The bytes the buffer gathers before they go out together; a write of as many or more
  // into an empty buffer goes out at once, without a copy.
  static constexpr size_t piece = size_t{1} << 20;

  // False once the device has failed; `failure()` then says why. Later writes are dropped.
  bool write(std::string_view bytes);
  bool flush();
  // Flushes, then closes the file or waits for the piped command; false when the command
  // failed or the last bytes could not be written.
  bool close();
  const Failure& failure() const { return failure_; }
  bool failed() const { return failed_; }

 private:
  bool open();
  bool put_out(std::string_view bytes, bool buffered);
  bool end_command(bool took_all);
  bool fail(int err, std::string cause);
  bool fail_as(int dos_error, std::string cause);
  std::string target_;
  std::string buffer_;
  std::unique_ptr<CommandPipe> command_;
  FileSystem* fs_;
  int fd_ = -1;
  bool regular_ = false, made_ = false;  // the file is a regular one; it was made by open
  long long at_ = 0;                     // where the next bytes go in a regular file
  bool failed_ = false;
  Failure failure_;
  std::function<void()> waiting_;
  bool let_go_ = false;
};
