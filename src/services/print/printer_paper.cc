#include "services/print/printer_paper.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double margin = 72.0 / 4;  // kept free of ink at every edge
// How far a line's glyphs may reach above and below the line (the box-drawing lines, a
// little taller than a line so that they join): kept inside the margin too.
constexpr double overreach = 1.5;

}  // namespace

PaperSize paper_size(Paper paper, JobColumns job_columns) {
  PaperSize size = paper == Paper::letter
                       ? PaperSize{612, 792, 0, 0, 0}
                       : PaperSize{595.2756, 841.8898, 0, 0, 0};  // mm: 210 x 297
  size.lines = static_cast<int>((size.height - 2 * (margin + overreach)) / line_height);
  size.top = (size.height - size.lines * line_height) / 2;
  const int first = std::clamp(job_columns.first, 0, sheet_columns - 1);
  const int wide = std::clamp(job_columns.count, 1, sheet_columns - first);
  size.left = std::max(0.0, (size.width - wide * column_width) / 2) - first * column_width;
  // Never near a half column (nor a whole one): software reading the text back rounds to
  // columns there, and would put characters of the same column in two. A nudge of at most
  // a third of a point keeps the margins equal to the eye; none is made that would take a
  // margin inside the quarter inch.
  constexpr double keep_off = 0.05;
  const double block = wide * column_width, centred = size.left;
  const double kept = std::min(margin, (size.width - block) / 2);
  const double in_column = centred / column_width - std::floor(centred / column_width);
  for (const double edge : {0.0, 0.5, 1.0}) {
    if (std::abs(in_column - edge) >= keep_off) continue;
    for (const double to : {edge - keep_off, edge + keep_off}) {
      const double left = centred + (to - in_column) * column_width;
      const double ink_left = left + first * column_width;
      if (std::min(ink_left, size.width - ink_left - block) >= kept - 1e-9) {
        size.left = left;
        break;
      }
    }
  }
  return size;
}
