// The benchmark's growth plot: each operation's time against the size of the catalogue,
// both axes logarithmic, drawn as an SVG file of its own (no plotting program needed).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Series {
  std::string name;
  std::vector<std::pair<double, double>> points;  // tapes, seconds
  bool floor = false;                             // drawn dashed: a floor, not the program
};

// Writes the plot to `path`; false when the file cannot be written. `title` heads it.
bool write_growth_svg(const std::string& path, const std::string& title,
                      const std::vector<Series>& series);

}  // namespace bench
