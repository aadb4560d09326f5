// spool_headless: the real program (SC140 and every procedure) on a headless display fed
// from a key script, for tools that run it as a process of its own. The platform settings
// come from the environment, as for the terminal program (SPOOL_DRIVE_<letter>,
// SPOOL_CLOCK, SPOOL_PRINTER, SPOOL_PAUSE_US).
//
//   spool_headless [--from N] [--progress FD] [--screens FILE] [--observe FILE]
//                  [--lock-pause MARK WAIT] SCRIPT
//
//   --from N         start at key N of the script (0-based)
//   --progress FD    before each key, its index and a newline go to descriptor FD
//   --screens FILE   before each key, the screen goes to FILE
//   --observe FILE   changes to KESTREL.DAT seen at the file layer go to FILE
//                    (tests/tools/table_observer.h)
//   --lock-pause MARK WAIT
//                    between opening KESTREL.DAT and locking it the first time, makes
//                    the file MARK and waits until the file WAIT exists: the race of two
//                    copies made as wide as a test needs
//
// At the end one line goes to standard output, "keys K HOW", K the index of the next key
// and HOW one of: exit (the program ended through its exit sequence; status 0), quit and
// abort (Q or A at a failure report or Alt-C; status 1), script (the keys ran out and the
// program was unwound; status 3). A second line, "procedures NAME=N ...", counts the keys
// taken while each procedure ran. Bad arguments: status 2.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "program/program.h"
#include "script_display.h"
#include "services/runtime/runtime.h"
#include "table_observer.h"

namespace {

int usage(const std::string& message) {
  std::cerr << "spool_headless: " << message << "\n"
            << "usage: spool_headless [--from N] [--progress FD] [--screens FILE] "
               "[--observe FILE] [--lock-pause MARK WAIT] SCRIPT\n";
  return 2;
}

// The host's file layer, pausing once between the table's open and its lock.
class LockPause : public PosixFileSystem {
 public:
  LockPause(std::string mark, std::string wait) : mark_(std::move(mark)), wait_(std::move(wait)) {}
  int open(const std::string& path, int flags, mode_t mode) override {
    const int fd = PosixFileSystem::open(path, flags, mode);
    if (fd >= 0) paths_[fd] = path;
    return fd;
  }
  int close(int fd) override {
    paths_.erase(fd);
    return PosixFileSystem::close(fd);
  }
  int flock(int fd, int operation) override {
    const std::string& path = paths_[fd];
    if (!paused_ && path.size() >= 11 && path.compare(path.size() - 11, 11, "KESTREL.DAT") == 0) {
      paused_ = true;
      std::ofstream(mark_).put('\n');
      while (!std::filesystem::exists(wait_)) ::usleep(5000);
    }
    return PosixFileSystem::flock(fd, operation);
  }

 private:
  std::string mark_, wait_;
  std::map<int, std::string> paths_;
  bool paused_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  size_t from = 0;
  int progress_fd = -1;
  std::string screens_path, observe_path, script_path, lock_mark, lock_wait;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--from" && has_value) {
      from = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--progress" && has_value) {
      progress_fd = std::atoi(argv[++i]);
    } else if (arg == "--screens" && has_value) {
      screens_path = argv[++i];
    } else if (arg == "--lock-pause" && i + 2 < argc) {
      lock_mark = argv[++i];
      lock_wait = argv[++i];
    } else if (arg == "--observe" && has_value) {
      observe_path = argv[++i];
    } else if (script_path.empty() && arg.rfind("--", 0) != 0) {
      script_path = arg;
    } else {
      return usage("unexpected argument " + arg);
    }
  }
  if (script_path.empty()) return usage("no script");
  std::ifstream in(script_path, std::ios::binary);
  if (!in) return usage("cannot read " + script_path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<ScriptStep> steps;
  std::string bad;
  if (!parse_script(text, steps, bad)) return usage("not a key: " + bad);

  FILE* screens = nullptr;
  if (!screens_path.empty() && (screens = std::fopen(screens_path.c_str(), "a")) == nullptr)
    return usage("cannot write " + screens_path);
  FILE* observations = nullptr;
  if (!observe_path.empty() && (observations = std::fopen(observe_path.c_str(), "a")) == nullptr)
    return usage("cannot write " + observe_path);
  std::optional<TableObserver> observer;
  if (observations != nullptr) observer.emplace("KESTREL.DAT", observations);
  std::optional<LockPause> pause;
  if (!lock_mark.empty()) pause.emplace(lock_mark, lock_wait);

  ScriptDisplay display(std::move(steps), from);
  if (progress_fd >= 0) display.report_progress_to(progress_fd);
  if (screens != nullptr) display.dump_screens_to(screens);
  std::string how = "exit";
  int status = 0;
  {
    Runtime rt(display, observer ? Dos(*observer) : pause ? Dos(*pause) : Dos());
    display.count_keys_by(&rt.procedure);
    try {
      Program program(rt);
      program.SC140();
    } catch (const ProgramQuit& quit) {
      if (quit.orderly) rt.table.close();
      how = quit.orderly ? "quit" : "abort";
      status = quit.status;
    } catch (const ScriptEnd&) {
      how = "script";
      status = 3;
    }
  }
  std::printf("keys %zu %s\n", display.position(), how.c_str());
  std::printf("procedures");
  for (const auto& [name, count] : display.keys_by_procedure())
    std::printf(" %s=%ld", name.c_str(), count);
  std::printf("\n");
  if (screens != nullptr) std::fclose(screens);
  if (observations != nullptr) std::fclose(observations);
  return status;
}
