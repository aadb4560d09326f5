// spool_headless: the real program (SC140 and every procedure) on a headless display fed
// from a key script, for tools that run it as a process of its own. The platform settings
// come from the environment, as for the terminal program (SPOOL_DRIVE_<letter>,
// SPOOL_CLOCK, SPOOL_PRINTER, SPOOL_PAUSE_US).
//
//   spool_headless [--from N] [--progress FD] [--screens FILE] [--observe FILE] SCRIPT
//
//   --from N         start at key N of the script (0-based)
//   --progress FD    before each key, its index and a newline go to descriptor FD
//   --screens FILE   before each key, the screen goes to FILE
//   --observe FILE   changes to KESTREL.DAT seen at the file layer go to FILE
//                    (tests/tools/table_observer.h)
//
// At the end one line goes to standard output, "keys K HOW", K the index of the next key
// and HOW one of: exit (the program ended through its exit sequence; status 0), quit and
// abort (Q or A at a failure report or Alt-C; status 1), script (the keys ran out and the
// program was unwound; status 3). A second line, "procedures NAME=N ...", counts the keys
// taken while each procedure ran. Bad arguments: status 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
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
               "[--observe FILE] SCRIPT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  size_t from = 0;
  int progress_fd = -1;
  std::string screens_path, observe_path, script_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--from" && has_value) {
      from = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--progress" && has_value) {
      progress_fd = std::atoi(argv[++i]);
    } else if (arg == "--screens" && has_value) {
      screens_path = argv[++i];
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
  std::optional<ScopedFileSystem> scope;
  if (observations != nullptr) {
    observer.emplace("KESTREL.DAT", observations);
    scope.emplace(*observer);
  }

  ScriptDisplay display(std::move(steps), from);
  if (progress_fd >= 0) display.report_progress_to(progress_fd);
  if (screens != nullptr) display.dump_screens_to(screens);
  std::string how = "exit";
  int status = 0;
  {
    Runtime rt(display, Dos());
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
