// jcard: runs spoolchronicle-jcard, which draws the cards (with cairo and Pango, which
// this command does not link), with the catalogue folder given before the command name and
// every argument after it.
#include <limits.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>

#include "tool/commands.h"
#include "tool/tool.h"

namespace tool {
namespace {

// Beside this executable (the build folder, or a copy of both), else where it is installed.
std::string jcard_program() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string beside(self, static_cast<size_t>(n));
    beside = beside.substr(0, beside.rfind('/') + 1) + "spoolchronicle-jcard";
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return SPOOL_LIBEXEC_DIR "/spoolchronicle-jcard";
}

}  // namespace

void add_jcard_command(CLI::App& app, Place& place, int& status) {
  CLI::App* command =
      app.add_subcommand("jcard",
                         "print J-cards, the cassette case's folded insert, as a PDF document "
                         "(jcard --help for its options)");
  command->prefix_command();
  command->set_help_flag();
  command->callback([command, &place, &status] {
    const std::string program = jcard_program();
    std::vector<std::string> args{program};
    if (!place.folder.empty()) args.insert(args.end(), {"--folder", place.folder});
    if (!place.drive.empty()) args.insert(args.end(), {"--drive", place.drive});
    for (const std::string& a : command->remaining()) args.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    execv(program.c_str(), argv.data());
    status = kBadUsage;
    throw ToolError(kBadUsage, program + ": " + std::strerror(errno));
  });
}

}  // namespace tool
