// Cut marks: a short line outside each corner of a box along each of its edges, a little
// apart from it, as cutting guides; the J-cards and the shell labels on plain paper.
#pragma once
#ifndef SPOOL_JCARD_INTERNAL
#error "internal to the jcard service: include jcard/card_document.h"
#endif

#include "jcard/card_geometry.h"

typedef struct _cairo cairo_t;

namespace jcard {

constexpr double mark_line_width = 0.3;

// Adds the marks of `box` to the path of `cr` and strokes them.
void stroke_cut_marks(cairo_t* cr, const Box& box);

}  // namespace jcard
