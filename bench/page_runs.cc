#include "page_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "catalogue.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

std::string chromium() {
  if (const char* set = std::getenv("SPOOL_CHROMIUM"); set != nullptr && *set != 0) return set;
  for (const char* name : {"chromium", "chromium-browser"})
    if (std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0)
      return name;
  return "";
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of /proc, read whole; "" once its process is gone.
std::string proc_text(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// A field of /proc/PID/status in kB, or -1.
long status_kb(const std::string& pid, const char* field) {
  const std::string status = proc_text("/proc/" + pid + "/status");
  std::string name = "\n";
  name += field;
  name += ':';
  const size_t at = status.find(name);
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + name.size());
}

// The renderers of the browser run whose profile is `profile`: their command lines name it.
std::vector<std::string> renderers(const std::string& profile) {
  std::vector<std::string> pids;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = proc_text("/proc/" + pid + "/cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.find("--type=renderer") != std::string::npos &&
        line.find(profile) != std::string::npos)
      pids.push_back(pid);
  }
  return pids;
}

struct BrowserRun {
  double seconds = 0;
  long peak_kb = -1;  // the largest VmHWM of its renderers
  bool stopped = false;
  int status = -1;
};

// Runs chromium headless with `mode` ("--screenshot=FILE", "--dump-dom") on `url`, its
// standard output to `out`; stops it (its whole process group) past the bounds.
BrowserRun browse(const std::string& work, const std::string& mode, const std::string& url,
                  const std::string& out, long most_kb, double most_seconds) {
  static int runs = 0;
  const std::string profile = work + "/chromium-profile-" + std::to_string(++runs);
  fs::remove_all(profile);
  fs::create_directories(profile);
  std::vector<std::string> argv = {chromium(),
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--window-size=1200,900",
                                   "--user-data-dir=" + profile,
                                   mode,
                                   url};
  if (geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  BrowserRun r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    setpgid(0, 0);
    if (!freopen(out.c_str(), "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  setpgid(pid, pid);
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    long resident = 0;
    for (const std::string& renderer : renderers(profile)) {
      r.peak_kb = std::max(r.peak_kb, status_kb(renderer, "VmHWM"));
      resident = std::max(resident, status_kb(renderer, "VmRSS"));
    }
    const double spent =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.stopped && (resident > most_kb || spent > most_seconds)) {
      r.stopped = true;
      kill(-pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  fs::remove_all(profile);
  return r;
}

// Right after the page's own script: the rows it drew from the first block and, once they
// are on the screen, the time since the page was asked for, in milliseconds (the second
// animation frame begins once the first, with the rows, is drawn).
constexpr const char* kFirstRows = R"(<script>
document.body.dataset.rowsEarly = document.querySelector("#tapes tbody").rows.length;
if (document.body.dataset.rowsEarly !== "0")
  requestAnimationFrame(() => requestAnimationFrame(() => {
    document.body.dataset.firstRows = String(performance.now());
  }));
</script>
)";

// Typed into the filter after the page is shown, a key at a time; the page's title then
// tells the slowest keystroke in milliseconds and the tapes shown after the last one and
// after the filter is emptied again.
constexpr const char* kTyping = R"(<script>
(function () {
  const box = document.getElementById("filter");
  let slowest = 0, typed = "";
  for (const key of "marrow") {
    typed += key;
    box.value = typed;
    const start = performance.now();
    box.dispatchEvent(new Event("input"));
    void document.body.offsetHeight;
    slowest = Math.max(slowest, performance.now() - start);
  }
  const found = document.body.dataset.shown;
  box.value = "";
  box.dispatchEvent(new Event("input"));
  document.title = "typed " + slowest + " " + found + " " + document.body.dataset.shown;
})();
</script>
)";

}  // namespace

bool chromium_available() { return !chromium().empty(); }

PageTimes run_page(const std::string& work, const std::string& table, long live,
                   const std::string& sqlite_db) {
  PageTimes t;
  const std::string dir = work + "/page";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::create_hard_link(table, dir + "/KESTREL.DAT");
  const auto fault = [&](const std::string& what) { t.faults.push_back(what); };

  const std::string page = dir + "/tapes.html";
  const auto start = std::chrono::steady_clock::now();
  const int exported = std::system(("'" + std::string(SPOOL_TOOL_PATH) + "' -C '" + dir +
                                    "' export --format html -o '" + page + "'")
                                       .c_str());
  t.export_html = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (exported != 0) {
    fault("export --format html failed");
    fs::remove_all(dir);
    return t;
  }
  if (!chromium_available()) {
    fs::remove_all(dir);
    return t;
  }
  std::ofstream(dir + "/blank.html") << "<!DOCTYPE html><title>blank</title>\n";
  const BrowserRun blank = browse(dir, "--screenshot=" + dir + "/blank.png",
                                  "file://" + dir + "/blank.html", "/dev/null", kPeerMostKb, 60);
  const BrowserRun shown = browse(dir, "--screenshot=" + dir + "/page.png", "file://" + page,
                                  "/dev/null", kPeerMostKb, kPeerMostSeconds);
  if (shown.status != 0 || shown.stopped || !fs::exists(dir + "/page.png")) {
    fault("chromium did not show the exported page");
  } else {
    t.shown = std::max(0.0, shown.seconds - blank.seconds);
    t.peak_kb = shown.peak_kb;
  }

  // The typing page: the exported page with the keystrokes after its last script, and
  // the time of the first rows after its first.
  std::string html = read_all(page);
  const size_t end = html.rfind("</body>");
  if (end != std::string::npos) html.insert(end, kTyping);
  const size_t script_end = html.find("</script>");
  if (script_end != std::string::npos) html.insert(script_end + 9, kFirstRows);
  std::ofstream(dir + "/typing.html", std::ios::binary) << html;
  html.clear();
  html.shrink_to_fit();
  browse(dir, "--dump-dom", "file://" + dir + "/typing.html", dir + "/typed.txt", kPeerMostKb,
         kPeerMostSeconds);
  const std::string dom = read_all(dir + "/typed.txt");
  const size_t at = dom.find("<title>typed ");
  double slowest = -1;
  long found = -1, all = -1;
  if (at != std::string::npos)
    std::istringstream(dom.substr(at + 13, 80)) >> slowest >> found >> all;
  if (slowest < 0 || found < 8 || found >= live || all != live)
    fault("the page's filter did not show the tapes with \"marrow\", then every tape");
  else
    t.keystroke = slowest / 1e3;
  const size_t early = dom.find("data-rows-early=\""), drawn = dom.find("data-first-rows=\"");
  if (early == std::string::npos || std::atol(dom.c_str() + early + 17) <= 0)
    fault("the page drew no rows before it was read whole");
  else if (drawn != std::string::npos)
    t.first_rows = std::atof(dom.c_str() + drawn + 17) / 1e3;
  else
    t.first_rows = t.shown;  // read whole before its first frame (a small page): drawn with it

  if (!sqlite_db.empty()) {
    const std::string peer = dir + "/peer.html";
    const std::string command =
        "{ printf '<!DOCTYPE html>\\n<html><head><meta charset=\"utf-8\"><title>tapes</title>"
        "</head><body><table>\\n'; sqlite3 -html -header '" +
        sqlite_db + "' 'SELECT * FROM tapes;' && printf '</table></body></html>\\n'; } > '" + peer +
        "'";
    if (std::system(command.c_str()) == 0) {
      const BrowserRun r = browse(dir, "--screenshot=" + dir + "/peer.png", "file://" + peer,
                                  "/dev/null", kPeerMostKb, kPeerMostSeconds);
      t.peer_peak_kb = r.peak_kb;
      if (r.stopped)
        t.peer_note = "stopped after " + std::to_string(static_cast<int>(r.seconds)) + " s at " +
                      std::to_string(r.peak_kb >> 10) + " MB";
      else if (r.status == 0)
        t.peer_shown = std::max(0.0, r.seconds - blank.seconds);
    }
  }
  fs::remove_all(dir);
  return t;
}

}  // namespace bench
