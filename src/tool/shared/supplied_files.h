// The files supplied with the program (the empty tape table, the settings and the report
// definition): in share/spoolchronicle beside the installed programs' bin folder, or,
// for the program in its build tree (and only there), in the source tree's data folder.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tool {

inline constexpr std::array<std::string_view, 3> kSuppliedFiles = {"KESTREL.DAT", "COLOUR.SET",
                                                                   "KESLIST.FRM"};

// The folder that holds them; throws ToolError when there is none.
std::string supplied_folder();

}  // namespace tool
