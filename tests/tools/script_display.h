// The headless driver's display: keys from a script read in full before the run, the
// program's progress through it told to a file descriptor, and the screens optionally
// written out. Made for tools that run the real program as a separate process (the
// crash trials, the key storm, two copies on one drive).
//
// A script is whitespace-separated tokens: a decimal key code (as LASTKEY gives it, see
// services/screen/keys.h; any int is taken, known or not), or "wait:PATH", which holds the next
// key back until PATH exists.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "services/screen/screen.h"

struct ScriptStep {
  int key = 0;
  std::string wait_for;  // non-empty: wait until this file exists, then go on
  std::string mark;      // non-empty: make this file, then go on
};

// Parses a script's text. False, with the offending token in `error`, when it does not read.
bool parse_script(const std::string& text, std::vector<ScriptStep>& steps, std::string& error);

class ScriptDisplay : public Display {
 public:
  // Keys are taken from `steps`, starting at `from`; when they run out, ScriptEnd is thrown.
  ScriptDisplay(std::vector<ScriptStep> steps, size_t from);

  // Before each key is taken, "N\n" goes to `fd` (N the key's index in the whole script),
  // in one unbuffered write, so a watcher knows every key before N has been dealt with.
  void report_progress_to(int fd) { progress_fd_ = fd; }
  // Before each key is taken, the screen goes to `file`, 25 rows and a line "--".
  void dump_screens_to(FILE* file) { screens_ = file; }

  // Counts the keys taken while each procedure runs, by the name `running` holds then.
  void count_keys_by(const std::string* running) { running_ = running; }
  const std::map<std::string, long>& keys_by_procedure() const { return by_procedure_; }

  int read_key(const Screen& screen) override;
  void show(const Screen& screen) override { last_ = screen; }
  bool take_alt_c() override;
  void beep() override {}

  // The index of the next key to be taken.
  size_t position() const { return next_; }
  const Screen& last_screen() const { return last_; }

 private:
  void before_key(const Screen& screen);
  std::vector<ScriptStep> steps_;
  size_t next_;
  int progress_fd_ = -1;
  FILE* screens_ = nullptr;
  Screen last_;
  const std::string* running_ = nullptr;
  std::map<std::string, long> by_procedure_;
};
