#include "tool/shared/helper_program.h"

#include <limits.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/shared/output_file.h"
#include "tool/shared/tool.h"

namespace tool {

std::string helper_program(const std::string& name) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string folder(self, static_cast<size_t>(n));
    folder.erase(folder.rfind('/') + 1);
    for (const std::string& candidate :
         {folder + name, folder + "../" SPOOL_LIBEXEC_SUBDIR "/spoolchronicle/" + name})
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return SPOOL_LIBEXEC_DIR "/" + name;
}

void run_helper(const std::string& name, const Place& place, const std::vector<std::string>& args) {
  const std::string program = helper_program(name);
  std::vector<std::string> all{program};
  if (!place.folder.empty()) all.insert(all.end(), {"--folder", place.folder});
  if (!place.drive.empty()) all.insert(all.end(), {"--drive", place.drive});
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  // It finds the standard streams as this command was given them.
  let_go_held_streams();
  execv(program.c_str(), argv.data());
  throw ToolError(kBadUsage, program + ": " + std::strerror(errno));
}

void add_helper_command(CLI::App& app, Place& place, int& status, const std::string& command,
                        const std::string& program, const std::string& description) {
  CLI::App* sub = app.add_subcommand(command, description);
  sub->prefix_command();
  sub->set_help_flag();
  sub->callback([sub, &place, &status, program] {
    status = kBadUsage;
    run_helper(program, place, sub->remaining());
  });
}

}  // namespace tool
