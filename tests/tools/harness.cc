/*
 * Runs a headless driver program as a child process in a chosen folder and reads back the table
 * files for checking. A Child gets its driver's progress through a pipe, and its callers either
 * stop it at a given key or let it finish. The table half reads a file through the table service
 * and renders it in one canonical text form. The same files can go in a batch through the Python
 * dbfread library, whose output is shaped to match that text, so the two can be compared as
 * strings. The rest is temporary folders, file access, settings and command line options.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "services/table/table.h"

namespace harness {

std::string driver_path() {
  // An environment variable that is set but empty counts as unset, so the built-in path is used.
  if (const char* path = std::getenv("SPOOL_HEADLESS"); path != nullptr && *path != '\0')
    return path;
  return SPOOL_HEADLESS_PATH;
}

std::string make_temp_folder(const std::string& stem) {
  std::string pattern = "/tmp/" + stem + "-XXXXXX";
  // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
  // afterwards. The caller owns the folder and removes it with remove_folder.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void remove_folder(const std::string& folder) {
  // The error_code overload keeps remove_all from throwing on a file system error, so cleanup does
  // not end a test.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, the same as an empty file.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> quiet_settings(const std::string& folder) {
  return {{"SPOOL_CLOCK", "2026-12-20 10:00:00"},
          {"SPOOL_PAUSE_US", "0"},
          {"SPOOL_PRINTER", folder + "/PRINTER.TXT"}};
}

// Child ------------------------------------------------------------------------------

Child::Child(const std::string& folder, const std::string& script_file,
             const std::vector<std::string>& extra, const std::map<std::string, std::string>& env)
    : folder_(folder) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of any program started later from this process.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string driver = driver_path();
  // The 3 names the descriptor on which the driver writes its progress; it must match the dup2
  // below. The script file goes last, after the extra arguments.
  std::vector<std::string> args = {driver, "--progress", "3"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(script_file);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The child changes folder before execv, so a relative driver path or script path is resolved
    // against folder. Failures leave through _exit, which does not flush stdio buffers copied from
    // the parent, and codes 120 to 122 tell the failing step in status_.
    if (chdir(folder.c_str()) != 0) _exit(120);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    // The duplicate does not inherit close-on-exec, so descriptor 3 stays open in the driver.
    dup2(fds[1], 3);
    const int out = ::open("driver.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Errors are appended while driver.out is truncated: several runs in one folder collect their
    // errors but keep only the last output.
    const int err = ::open("driver.err", O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out < 0 || err < 0) _exit(121);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(driver.c_str(), argv.data());
    _exit(122);
  }
  // The parent must give up its copy of the write end, or the read end would never report end of
  // file when the child ends.
  close(fds[1]);
  progress_fd_ = fds[0];
  running_ = true;
}

Child::~Child() {
  // The kill comes before the close because kill_now still drains the pipe. It also reaps the
  // child, so no zombie is left.
  if (running_) kill_now();
  if (progress_fd_ >= 0) close(progress_fd_);
}

// Moves bytes from the pipe into pending_ and keeps the number of the last complete line in last_.
// With block set it waits for one read and returns; without, it goes on until nothing is ready. If
// "12\n13\n1" arrives, last_ becomes 13 and "1" stays in pending_ until the rest of its line
// comes.
void Child::drain(bool block) {
  for (;;) {
    pollfd p{progress_fd_, POLLIN, 0};
    if (poll(&p, 1, block ? -1 : 0) <= 0) return;
    char buffer[4096];
    const ssize_t n = read(progress_fd_, buffer, sizeof buffer);
    if (n <= 0) return;  // the child closed its end
    pending_.append(buffer, static_cast<size_t>(n));
    size_t line_end;
    while ((line_end = pending_.find('\n')) != std::string::npos) {
      last_ = std::atol(pending_.substr(0, line_end).c_str());
      pending_.erase(0, line_end + 1);
    }
    if (block) return;
  }
}

// Takes the status from a waitpid that has just collected the child. A status_ of -1 means the
// child did not exit by itself, and signal_ then tells which signal ended it.
void Child::reap(int wait_status) {
  running_ = false;
  if (WIFEXITED(wait_status)) {
    status_ = WEXITSTATUS(wait_status);
  } else {
    status_ = -1;
    signal_ = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  }
}

long Child::wait_for_key(long index) {
  // One read can carry several lines, so the result may lie past index; it is below index if the
  // child ended first. There is no time limit here.
  while (running_ && last_ < index) {
    const long before = last_;
    const size_t pending = pending_.size();
    drain(true);
    // A blocking drain that changes neither last_ nor the length of pending_ is taken as the end
    // of the pipe, so the waitpid below may block until the child is gone.
    if (last_ == before && pending_.size() == pending) {
      // The pipe closed: the child has ended.
      int st = 0;
      waitpid(pid_, &st, 0);
      reap(st);
    }
  }
  return last_;
}

bool Child::kill_now() {
  if (!running_) return false;
  ::kill(pid_, SIGKILL);
  int st = 0;
  waitpid(pid_, &st, 0);
  reap(st);
  // Keys written before the kill may still be in the pipe; reading them makes last_ final.
  drain(false);
  // True only if SIGKILL really ended the child. One that had already exited keeps its own exit
  // code, and the result is false.
  return status_ == -1 && signal_ == SIGKILL;
}

// Returns true if the child ended by itself and false if it had to be killed at the deadline.
bool Child::wait(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (running_) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      reap(st);
      drain(false);
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill_now();
      return false;
    }
    // Waits up to 10 ms for progress instead of spinning. Reading it here also keeps a full pipe
    // from blocking the child's writes.
    pollfd p{progress_fd_, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) drain(false);
  }
  return true;
}

std::string Child::output() const { return read_file(folder_ + "/driver.out"); }

// Tables ------------------------------------------------------------------------------

TableRead read_with_service(const std::string& path) {
  TableRead out;
  const size_t slash = path.find_last_of('/');
  // The file's folder is mapped to drive T, so the service opens it as T: plus the bare name. The
  // path needs a slash to be split this way.
  Dos dos(std::map<std::string, std::string>{{"SPOOL_DRIVE_T", path.substr(0, slash)}});
  Table table(dos);
  table.set_failure_handler([&](const Failure& f) {
    out.error = "DOS error " + std::to_string(f.dos_error) + " (" + f.cause + ")";
  });
  if (!table.use("T:" + path.substr(slash + 1))) return out;
  out.opened = true;
  out.count = table.reccount();
  for (int f = 0; f < table.field_count(); ++f) {
    out.widths.push_back(table.field_spec(f).width);
    out.types.push_back(table.field_spec(f).type);
  }
  for (long n = 1; n <= out.count; ++n) {
    table.go_to(n);
    // The first character is the deletion mark and the fields follow in order. canonical_dbfread
    // cuts the record up again by widths, so both must keep this layout.
    std::string record(1, table.deleted() ? '*' : ' ');
    for (int f = 0; f < table.field_count(); ++f) record += table.text(f);
    out.records.push_back(std::move(record));
  }
  // What lies past the counted records, read by the bytes.
  const std::string bytes = read_file(path);
  if (bytes.size() >= 12 && !out.records.empty()) {
    // The header length is a little-endian 16-bit number: bytes 0x61 0x01 give 0x161, or 353. The
    // unsigned casts stop bytes above 0x7F from being sign-extended.
    const size_t header = static_cast<unsigned char>(bytes[8]) |
                          static_cast<size_t>(static_cast<unsigned char>(bytes[9])) << 8;
    const size_t length = out.records[0].size();
    // One byte after the records is allowed. With a header of 97 and 3 records of 20 bytes, 158
    // bytes is still clean and 159 sets the flag.
    out.stale_records = bytes.size() > header + out.count * length + 1;
  }
  return out;
}

namespace {

// Prints a FILE line per path, then live records followed by deleted ones, in the form
// canonical_dbfread builds. Records are collected before printing, so a table that fails midway
// yields just its ERROR line.
constexpr const char* kDbfreadScript = R"(import sys
from dbfread import DBF
for path in sys.argv[1:]:
    print("FILE " + path)
    try:
        t = DBF(path, char_decode_errors='strict')
        lines = []
        for deleted, records in (("0", t), ("1", t.deleted)):
            for r in records:
                values = []
                for v in r.values():
                    if v is None:
                        values.append("-")
                    elif isinstance(v, str):
                        values.append("s" + v.rstrip(" \0").encode("cp437").hex())
                    else:
                        values.append("n" + repr(v))
                lines.append(deleted + " " + " ".join(values))
        print("\n".join(lines))
    except Exception as e:
        print("ERROR %s %s" % (type(e).__name__, e))
)";

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string trimmed(std::string_view v) {
  const size_t start = v.find_first_not_of(std::string_view(" \0", 2));
  if (start == std::string_view::npos) return "";
  const size_t end = v.find_last_not_of(std::string_view(" \0", 2));
  return std::string(v.substr(0, end + 1));
}

}  // namespace

bool have_dbfread() {
  return std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0;
}

// Builds one line per record: the deletion flag, then each field as s plus hex, n plus a number,
// or - for no value. With widths 4 and 3 and types C and N, "*AB   12" becomes "1 s4142 n12".
// Numbers pass through atol, so the form suits whole numbers.
std::string canonical_dbfread(const TableRead& table) {
  std::string live, deleted;
  for (const std::string& record : table.records) {
    std::string line = record[0] == '*' ? "1" : "0";
    size_t at = 1;
    for (size_t f = 0; f < table.widths.size(); ++f) {
      const std::string_view v(record.data() + at, static_cast<size_t>(table.widths[f]));
      at += static_cast<size_t>(table.widths[f]);
      if (table.types[f] == 'N') {
        const std::string t = trimmed(v);
        // Blank, or stars (what some writers put for a number never set): no value.
        const bool none = t.find_first_not_of('*') == std::string::npos;
        line += none ? " -" : " n" + std::to_string(std::atol(t.c_str()));
      } else {
        // dbfread keeps leading blanks and drops trailing ones.
        std::string s(v);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        line += " s" + hex(s);
      }
    }
    (record[0] == '*' ? deleted : live) += line + "\n";
  }
  // Live records come before deleted ones, whatever their order in the file, because the script
  // reads them in two passes.
  std::string out = live + deleted;
  if (!out.empty()) out.pop_back();
  return out;
}

std::map<std::string, std::string> dbfread_batch(const std::vector<std::string>& paths,
                                                 const std::string& work_folder) {
  std::map<std::string, std::string> out;
  // An empty map means nothing was compared, which callers must tell apart from an entry with
  // empty text.
  if (paths.empty() || !have_dbfread()) return out;
  const std::string script = work_folder + "/dbfread_batch.py";
  const std::string list = work_folder + "/dbfread_batch.txt";
  write_file(script, kDbfreadScript);
  std::string names;
  for (const std::string& p : paths) names += p + '\n';
  write_file(list, names);
  // Paths are made by the harness (temporary folders): no shell characters in them.
  const std::string command = "xargs -d '\\n' /usr/bin/python3 " + script + " < " + list;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::string text;
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  std::istringstream in(text);
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.rfind("FILE ", 0) == 0) {
      current = line.substr(5);
      // Creates the entry even if no record follows, so a table without records maps to an empty
      // string.
      out[current];
      continue;
    }
    std::string& entry = out[current];
    // Skips the blank line the script prints for an empty table, and joins lines without a final
    // newline, as canonical_dbfread does.
    if (!line.empty() || !entry.empty()) entry += (entry.empty() ? "" : "\n") + line;
  }
  return out;
}

RunOptions run_options(int argc, char** argv, long default_count) {
  // The seed is random unless --seed sets it. For example, "--seed 7 200 --keep" gives seed 7,
  // count 200 and keep true; if several counts are given, the last one wins.
  RunOptions options{default_count, static_cast<unsigned>(std::random_device{}()), false};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seed" && i + 1 < argc) {
      options.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--keep") {
      options.keep = true;
    } else {
      options.count = std::atol(arg.c_str());
    }
  }
  return options;
}

}  // namespace harness
