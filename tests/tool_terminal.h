// spoolchronicle-tool run on a terminal of its own, as a person answering its questions.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace table_testing {

// The tool run in `folder` with `words` on a terminal: at its question ("... [y/N] "),
// `at_question` runs and `answer` is typed, Enter after it. What it showed, then "exit N"
// unless it ended with status 0.
inline std::string on_a_terminal(const std::string& folder, const std::vector<std::string>& words,
                                 const std::function<void()>& at_question,
                                 const std::string& answer) {
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(SPOOL_TOOL)};
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    ::execv(SPOOL_TOOL, argv.data());
    ::_exit(127);
  }
  std::string shown;
  char buffer[512];
  bool asked = false;
  for (;;) {
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<size_t>(n));
    if (!asked &&
        (shown.find("/N] ") != std::string::npos || shown.find("/n] ") != std::string::npos)) {
      asked = true;
      if (at_question) at_question();
      const std::string line = answer + "\n";
      EXPECT_EQ(::write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(terminal);
  EXPECT_TRUE(asked) << shown;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    shown += "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return shown;
}

}  // namespace table_testing
