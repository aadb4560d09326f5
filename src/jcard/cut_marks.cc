#include "jcard/cut_marks.h"

#include <cairo.h>

namespace jcard {

void stroke_cut_marks(cairo_t* cr, const Box& at) {
  const double reach = mark_gap + mark_length;
  for (const double x : {at.x, at.right()}) {
    const double outward = x == at.x ? -1 : 1;
    for (const double y : {at.y, at.bottom()}) {
      const double up = y == at.y ? -1 : 1;
      cairo_move_to(cr, x + outward * mark_gap, y);
      cairo_line_to(cr, x + outward * reach, y);
      cairo_move_to(cr, x, y + up * mark_gap);
      cairo_line_to(cr, x, y + up * reach);
    }
  }
  cairo_set_line_width(cr, mark_line_width);
  cairo_stroke(cr);
}

}  // namespace jcard
