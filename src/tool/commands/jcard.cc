// jcard: runs spoolchronicle-jcard, which draws the cards (with cairo and Pango, which
// this command does not link), with the catalogue folder given before the command name and
// every argument after it.
#include <limits.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>

#include "tool/commands/commands.h"
#include "tool/shared/output_file.h"
#include "tool/shared/tool.h"

namespace tool {
namespace {

// Beside this executable (the build folder), else in the libexec folder of the prefix it is
// installed in (bin/..), else where it was to be installed.
std::string jcard_program() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string folder(self, static_cast<size_t>(n));
    folder.erase(folder.rfind('/') + 1);
    for (const std::string& candidate :
         {folder + "spoolchronicle-jcard",
          folder + "../" SPOOL_LIBEXEC_SUBDIR "/spoolchronicle/spoolchronicle-jcard"})
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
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
    // It finds the standard streams as this command was given them.
    let_go_held_streams();
    execv(program.c_str(), argv.data());
    status = kBadUsage;
    throw ToolError(kBadUsage, program + ": " + std::strerror(errno));
  });
}

}  // namespace tool
