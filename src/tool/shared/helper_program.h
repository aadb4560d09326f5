// The executables beside the tool that draw its PDF documents with cairo and Pango, which
// the tool itself does not link (spoolchronicle-shell-labels, ...): where one is, and
// running it in the tool's place.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tool {

struct Place;

// Beside this executable (the build folder), else in the libexec folder of the prefix it is
// installed in (bin/..), else where it was to be installed.
std::string helper_program(const std::string& name);

// Replaces this process with the helper, the catalogue folder given before the command's
// name and then `args`; throws ToolError when it cannot be run.
[[noreturn]] void run_helper(const std::string& name, const Place& place,
                             const std::vector<std::string>& args);

// The subcommand `command` of `app` that runs the helper `program` with every argument
// after its name (its options are the helper's, --help too); `status` is set to bad usage
// for the case the helper cannot be run.
void add_helper_command(CLI::App& app, Place& place, int& status, const std::string& command,
                        const std::string& program, const std::string& description);

}  // namespace tool
