/*
 * Runs one measurement in a fresh process and brings its figures back as text. run_in_child forks
 * and executes the same binary with --child; there child_main calls the procedure and prints the
 * result through to_lines, and the parent rebuilds it with from_lines. Those two must change
 * together.
 */
#include "child_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace bench {
namespace {

// One line per figure: kind, tab, name, tab, value; line ends and tabs in texts escaped.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A raw line end would split the record. Backslashes are doubled so that a literal backslash
    // followed by n comes back as it was.
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += ' ';
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string to_lines(const RunResult& r) {
  std::ostringstream out;
  // Nine significant digits; the stream's default of six would round the times.
  out.precision(9);
  for (const auto& [name, times] : r.seconds)
    for (double t : times) out << "time\t" << name << '\t' << t << '\n';
  for (const auto& [name, bytes] : r.printed) out << "printed\t" << name << '\t' << bytes << '\n';
  out << "anon\tbefore\t" << r.anon_before_kb << "\nanon\tpeak\t" << r.anon_peak_kb << '\n';
  for (const std::string& f : r.faults) out << "fault\t-\t" << escaped(f) << '\n';
  return out.str();
}

RunResult from_lines(const std::string& text) {
  RunResult r;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    // Lines without two tabs are skipped, so ordinary text printed by the child does no harm.
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string kind = line.substr(0, a), name = line.substr(a + 1, b - a - 1);
    const std::string value = line.substr(b + 1);
    if (kind == "time") r.seconds[name].push_back(std::atof(value.c_str()));
    if (kind == "printed") r.printed[name] = std::strtoull(value.c_str(), nullptr, 10);
    if (kind == "anon")
      (name == "peak" ? r.anon_peak_kb : r.anon_before_kb) = std::atol(value.c_str());
    if (kind == "fault") r.faults.push_back(unescaped(value));
  }
  return r;
}

}  // namespace

RunResult run_in_child(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return RunResult{{}, {}, -1, -1, {"cannot make a pipe for the child"}};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<std::string> words = {"spool_bench", "--child"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    // _exit leaves the stdio buffers copied from the parent unflushed; exit would write their
    // contents a second time.
    _exit(127);
  }
  // While the parent holds a write end, read would never see the end of the data.
  close(out[1]);
  std::string text;
  char buffer[4096];
  // Reading comes before waitpid: a child with more output than the pipe holds would otherwise
  // block for good.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult r = from_lines(text);
  // Figures that did arrive are kept beside the fault. The status is the raw wait status, so exit
  // code 127 shows as 32512.
  if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    r.faults.push_back("the child run ended badly (status " + std::to_string(status) + ")");
  return r;
}

int child_main(const std::vector<std::string>& args) {
  RunResult r;
  if (args.size() == 3 && args[0] == "work")
    r = run_catalogue_work(args[1], std::atol(args[2].c_str()));
  else if (args.size() == 2 && args[0] == "print")
    r = run_printing(args[1]);
  else if (args.size() == 2 && args[0] == "pdf")
    r = run_pdf_printing(args[1]);
  else
    return 2;
  // Faults travel as lines and leave the exit code at 0, so the parent does not count them twice.
  const std::string lines = to_lines(r);
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  return 0;
}

}  // namespace bench
