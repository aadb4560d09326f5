// What the executables that draw the tool's documents share about their command line: the
// standard streams held, the options parsed, and every message a line for a person.
#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace jcard_job {

// Parses `app` from argc and argv and runs `work`: its status, or that of a usage fault
// or a ToolError (said on standard error, control characters shown as `?`).
int helper_main(CLI::App& app, int argc, char** argv, const std::function<int()>& work);

}  // namespace jcard_job
