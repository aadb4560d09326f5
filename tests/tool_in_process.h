// The companion command's words run in this process, its file work through a disk of the
// test's, what it prints going nowhere: for tests that fail or watch that disk.
#pragma once

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "tool/commands/commands.h"
#include "tool/shared/tool.h"

namespace table_testing {

// The exit status of `words` (import, init, repair or restore and their options), run
// through `disk`. Any other exception (a power cut the disk throws) passes through, with
// standard output and the tool's file system given back first.
inline int run_tool_in_process(FileSystem& disk, std::vector<std::string> words) {
  words.insert(words.begin(), "spoolchronicle-tool");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  CLI::App app("tool", "spoolchronicle-tool");
  app.require_subcommand(1);
  int status = tool::kDone;
  tool::Place place;
  tool::add_place_options(app, place);
  tool::add_import_command(app, place, status);
  tool::add_init_command(app, status);
  tool::add_repair_command(app, place, status);
  tool::add_restore_command(app, place, status);
  std::fflush(stdout);
  struct Quiet {
    int saved = ::dup(1);
    std::FILE* null = std::fopen("/dev/null", "w");
    Quiet() { ::dup2(::fileno(null), 1); }
    ~Quiet() {
      tool::set_tool_file_system(nullptr);
      std::fflush(stdout);
      ::dup2(saved, 1);
      ::close(saved);
      std::fclose(null);
    }
  } quiet;
  tool::set_tool_file_system(&disk);
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError&) {
    status = tool::kBadUsage;
  } catch (const tool::ToolError& e) {
    status = e.status;
  }
  return status;
}

}  // namespace table_testing
