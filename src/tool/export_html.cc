// export --format html: one self-contained page of every tape with its songs.
#include "tool/commands.h"
#include "tool/output_file.h"
#include "tool/tool.h"

namespace tool {

void export_html(Table&, const std::vector<long>&, Output&) {
  throw ToolError(kBadUsage, "--format html is not built yet");
}

}  // namespace tool
