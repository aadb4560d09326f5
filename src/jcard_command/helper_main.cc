#include "jcard_command/helper_main.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <sstream>

#include "tool/shared/output_file.h"
#include "tool/shared/tool.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SPOOL_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(SPOOL_LEAK_CHECK)
// What the font libraries keep for the life of the process is theirs, not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libglib\nleak:libgobject\n"
         "leak:libharfbuzz\nleak:libcairo\nleak:__argz_add_sep\n";
}
#endif

namespace jcard_job {

int helper_main(CLI::App& app, int argc, char** argv, const std::function<int()>& work) {
  try {
    app.parse(argc, argv);
    return work();
  } catch (const CLI::ParseError& e) {
    // Its messages are lines for a person, as every other command's.
    std::ostringstream help, usage;
    const int code = app.exit(e, help, usage);
    std::fputs(tool::visible(usage.str(), true).c_str(), stderr);
    std::fputs(tool::visible(help.str(), true).c_str(), stdout);
    return code == 0 ? tool::kDone : tool::kBadUsage;
  } catch (const tool::ToolError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "spoolchronicle-tool: %s\n", tool::visible(e.what()).c_str());
    return e.status;
  }
}

}  // namespace jcard_job
