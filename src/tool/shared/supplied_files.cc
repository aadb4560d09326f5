#include "tool/shared/supplied_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "tool/shared/tool.h"

namespace tool {
namespace {

std::string own_folder() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return "";
  path.resize(static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

bool holds_supplied_files(const std::string& folder) {
  for (std::string_view name : kSuppliedFiles) {
    struct stat st {};
    if (stat((folder + "/" + std::string(name)).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return false;
  }
  return true;
}

}  // namespace

std::string supplied_folder() {
  std::vector<std::string> candidates;
  if (const std::string bin = own_folder(); !bin.empty())
    candidates.push_back(bin + "/../share/spoolchronicle");
#if defined(SPOOL_DATA_DIR) && defined(SPOOL_BUILD_DIR)
  // Run from its build tree (never once installed): the source tree's copies.
  if (own_folder() == SPOOL_BUILD_DIR) candidates.push_back(SPOOL_DATA_DIR);
#endif
  for (const std::string& folder : candidates)
    if (holds_supplied_files(folder)) return folder;
  throw ToolError(kBadUsage,
                  "the supplied files are missing (looked in " + candidates.front() + ")");
}

}  // namespace tool
