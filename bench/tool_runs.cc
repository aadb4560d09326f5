#include "tool_runs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "catalogue.h"
#include "floors.h"

namespace bench {
namespace {

// RssAnon of a process in kB, or -1.
long anonymous_kb_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
  return -1;
}

bool on_path(const char* command) {
  return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long lines_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  long n = 0;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    for (std::streamsize i = 0; i < in.gcount(); ++i) n += buffer[i] == '\n';
  return n;
}

long count_of(const std::string& table) {
  std::ifstream in(table, std::ios::binary);
  unsigned char h[8] = {};
  in.read(reinterpret_cast<char*>(h), 8);
  return static_cast<long>(h[4] | h[5] << 8 | h[6] << 16 | static_cast<unsigned long>(h[7]) << 24);
}

// The rows of a CSV file that hold only empty cells (the blank records, which import
// passes over).
long empty_rows_of(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  long empty = 0;
  for (std::string line; std::getline(in, line);)
    empty += line.find_first_not_of(",\r") == std::string::npos;
  return empty;
}

}  // namespace

// Runs `argv` with its standard output to `out`, timing it and sampling its memory.
Timed run_timed(const std::vector<std::string>& argv, const std::string& out) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Timed t;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return t;
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, STDOUT_FILENO);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    t.anon_peak_kb = std::max(t.anon_peak_kb, anonymous_kb_of(pid));
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  t.cpu_seconds = cpu_seconds(usage);
  return t;
}

ToolTimes run_tool(const std::string& work, const std::string& table, long live,
                   const std::string& sqlite_db, const std::string& empty_table) {
  namespace fs = std::filesystem;
  ToolTimes t;
  const std::string dir = work + "/tool", into = work + "/tool-import";
  fs::remove_all(dir);
  fs::remove_all(into);
  fs::create_directories(dir);
  fs::create_directories(into);
  fs::create_hard_link(table, dir + "/KESTREL.DAT");
  fs::copy_file(empty_table, into + "/KESTREL.DAT");
  const std::string tool = SPOOL_TOOL_PATH;
  const auto fault = [&](const std::string& what) { t.faults.push_back(what); };
  const auto peak = [&](const Timed& r) {
    t.anon_peak_kb = std::max(t.anon_peak_kb, r.anon_peak_kb);
  };

  const Timed exported =
      run_timed({tool, "-C", dir, "export", "-o", dir + "/export.csv"}, "/dev/null");
  t.export_csv = exported.seconds;
  peak(exported);
  if (exported.status != 0 || lines_of(dir + "/export.csv") != live + 1)
    fault("export --format csv did not write every live record");

  const long blank = empty_rows_of(dir + "/export.csv");
  const Timed imported =
      run_timed({tool, "-C", into, "import", "--yes", dir + "/export.csv"}, dir + "/import.txt");
  t.import_csv = imported.seconds;
  peak(imported);
  if (imported.status != 0 || count_of(into + "/KESTREL.DAT") != live - blank)
    fault("import did not add every exported tape");

  const std::string word = "marrow";  // of few_song, on a few tapes only
  const Timed found = run_timed({tool, "-C", dir, "find", word}, dir + "/find.txt");
  t.find = found.seconds;
  t.find_cpu = found.cpu_seconds;
  peak(found);
  if (found.status != 0 || lines_of(dir + "/find.txt") < 2)
    fault("find did not find the tapes with \"" + word + "\"");

  // 1 when it lists findings (the catalogue's blank records), 0 when there are none.
  const Timed checked = run_timed({tool, "-C", dir, "check"}, dir + "/check.txt");
  t.check = checked.seconds;
  peak(checked);
  if ((checked.status != 0 && checked.status != 1) || read_all(dir + "/check.txt").empty())
    fault("check did not read the catalogue through");

  if (on_path("ogr2ogr")) {
    fs::create_symlink(table, dir + "/tapes.dbf");
    const Timed ogr =
        run_timed({"ogr2ogr", "-f", "CSV", dir + "/ogr.csv", dir + "/tapes.dbf"}, "/dev/null");
    if (ogr.status == 0) t.ogr_export = ogr.seconds;
  }
  if (!sqlite_db.empty()) {
    const Timed out = run_timed(
        {"sqlite3", sqlite_db, "-cmd", ".headers on", "-cmd", ".mode csv", "SELECT * FROM tapes;"},
        dir + "/sqlite.csv");
    if (out.status == 0) t.sqlite_export = out.seconds;
    const Timed in = run_timed(
        {"sqlite3", ":memory:", ".import --csv " + dir + "/export.csv tapes"}, "/dev/null");
    if (in.status == 0) t.sqlite_import = in.seconds;
  }
  fs::remove_all(dir);
  fs::remove_all(into);
  return t;
}

}  // namespace bench
