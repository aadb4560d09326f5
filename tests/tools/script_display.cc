/*
 * Feeds the program its keys from a parsed script and tells watchers how far it has come.
 * parse_script turns the text into steps, and read_key and take_alt_c hand them out through one
 * shared position, next_. Both go through before_key first, which carries out pending waits and
 * marks and then reports, so a key is announced before it is handed over.
 */
#include "script_display.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <thread>

bool parse_script(const std::string& text, std::vector<ScriptStep>& steps, std::string& error) {
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    ScriptStep step;
    if (token.rfind("wait:", 0) == 0 && token.size() > 5) {
      step.wait_for = token.substr(5);
      steps.push_back(std::move(step));
      continue;
    }
    if (token.rfind("mark:", 0) == 0 && token.size() > 5) {
      step.mark = token.substr(5);
      steps.push_back(std::move(step));
      continue;
    }
    char* end = nullptr;
    errno = 0;
    const long code = std::strtol(token.c_str(), &end, 10);
    // errno is cleared above because strtol sets it on overflow but never resets it. The int
    // bounds matter where long is wider: 2147483648 is refused instead of being narrowed.
    if (*end != '\0' || errno != 0 || code < INT_MIN || code > INT_MAX) {
      error = token;
      return false;
    }
    step.key = static_cast<int>(code);
    steps.push_back(std::move(step));
  }
  return true;
}

namespace {

bool is_control(const ScriptStep& step) { return !step.wait_for.empty() || !step.mark.empty(); }

}  // namespace

ScriptDisplay::ScriptDisplay(std::vector<ScriptStep> steps, size_t from)
    : steps_(std::move(steps)), next_(from) {}

void ScriptDisplay::before_key(const Screen& screen) {
  last_ = screen;
  // Waits and marks come before the key they precede; the watcher sees the key's own index.
  while (next_ < steps_.size() && is_control(steps_[next_])) {
    const ScriptStep& step = steps_[next_];
    if (!step.mark.empty()) {
      const int fd = ::open(step.mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
    while (!step.wait_for.empty() && access(step.wait_for.c_str(), F_OK) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ++next_;
  }
  if (running_ != nullptr) ++by_procedure_[*running_];
  if (screens_ != nullptr) {
    std::fputs(screen.dump().c_str(), screens_);
    std::fputs("--\n", screens_);
    std::fflush(screens_);
  }
  if (progress_fd_ >= 0) {
    // Waits and marks take up indices too: in the script "wait:F 13" the key 13 is reported as 1.
    const std::string line = std::to_string(next_) + "\n";
    ssize_t ignored = ::write(progress_fd_, line.data(), line.size());
    (void)ignored;
  }
}

int ScriptDisplay::read_key(const Screen& screen) {
  before_key(screen);
  if (next_ >= steps_.size()) throw ScriptEnd{};
  return steps_[next_++].key;
}

bool ScriptDisplay::take_alt_c() {
  // Looks past waits and marks without carrying them out, so a poll that finds some other key
  // leaves the position and the script's files untouched.
  size_t at = next_;
  while (at < steps_.size() && is_control(steps_[at])) ++at;
  if (at >= steps_.size() || steps_[at].key != key::alt_c) return false;
  before_key(last_);
  ++next_;
  return true;
}
