// What the crash trials and the key storm share: running spool_headless as a child
// process in a folder of its own, killing it, and reading the table it leaves, through
// the program's own table service and through python3-dbfread.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "services/dos/dos.h"

namespace harness {

// The driver's path: SPOOL_HEADLESS from the environment, else the one built beside.
std::string driver_path();

// A child running spool_headless in `folder` (its drive C) on `script_file`.
class Child {
 public:
  // `extra` are more arguments for the driver; `env` more settings (SPOOL_*).
  Child(const std::string& folder, const std::string& script_file,
        const std::vector<std::string>& extra, const std::map<std::string, std::string>& env);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads the driver's progress until it reports key `index` or later, or ends; returns
  // the last index seen (-1 when none).
  long wait_for_key(long index);
  // Kills the child with SIGKILL (if it still runs) and reaps it; reads the rest of the
  // progress. True when the kill found it running.
  bool kill_now();
  // Waits for the child to end, at most `seconds`; it is killed when it takes longer.
  // True when it ended by itself.
  bool wait(int seconds);
  // After the end: the exit status (-1 when killed by a signal) and the signal.
  int status() const { return status_; }
  int signal() const { return signal_; }
  long last_key() const { return last_; }
  // What it printed on standard output ("keys K HOW").
  std::string output() const;

 private:
  void drain(bool block);
  void reap(int wait_status);
  pid_t pid_ = -1;
  int progress_fd_ = -1;
  std::string folder_;
  std::string pending_;
  long last_ = -1;
  int status_ = 0;
  int signal_ = 0;
  bool running_ = false;
};

// A table as the table service reads it: the records the header counts, each as its
// flag byte and field bytes; `error` is the failure report's cause when it did not open.
struct TableRead {
  bool opened = false;
  std::string error;
  long count = 0;
  std::vector<std::string> records;
  std::vector<int> widths;  // of each field
  std::vector<char> types;
  bool stale_records = false;  // bytes after the counted records, more than an end mark
};
TableRead read_with_service(const std::string& path);

// python3-dbfread's reading of each file, in the form `canonical_dbfread` gives a table
// read by the service: one line per record ("0 ..." live in file order, then "1 ..."
// deleted), each value as "s" and the code page 437 bytes in hex (trailing blanks
// dropped), "n" and a number, or "-" for a null. Keyed by path; "ERROR ..." when it
// refused the file. Empty map when python3-dbfread is not installed.
std::map<std::string, std::string> dbfread_batch(const std::vector<std::string>& paths,
                                                 const std::string& work_folder);
std::string canonical_dbfread(const TableRead& table);
bool have_dbfread();

// A fresh folder under /tmp; removed by the caller (or kept for a look).
std::string make_temp_folder(const std::string& stem);
void remove_folder(const std::string& folder);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// The settings every run gets: a fixed clock, pauses of 0, the printer in the folder.
std::map<std::string, std::string> quiet_settings(const std::string& folder);

// The arguments of the long runs: a count, "--seed S" to repeat a run, "--keep" to keep the
// folder of a failed one. The seed is random unless given.
struct RunOptions {
  long count = 0;
  unsigned seed = 0;
  bool keep = false;
};
RunOptions run_options(int argc, char** argv, long default_count);

}  // namespace harness
