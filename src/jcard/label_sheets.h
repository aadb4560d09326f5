// Sheets of cassette shell labels, the labels stuck on each side of the cassette itself,
// and where the labels are on them. Sizes are in points (1/72 inch), the origin at the
// sheet's top left corner.
//
// Every sheet holds the same label, 3.5 x 1.667 in (88.9 x 42.3 mm): the 12-label Letter
// sheet as its maker publishes it, an A4 sheet of the same labels, and plain paper of
// either size with cut marks outside each label's corners. The part of a label that lies
// over the cassette's window and spindles is kept free of text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "jcard/card_geometry.h"

namespace jcard {

struct LabelSheet {
  std::string name;  // as --sheet takes it
  double width = 0, height = 0;
  double label_width = 0, label_height = 0;
  int across = 0, down = 0;
  double left = 0, top = 0;         // the first label's top left corner
  double pitch_x = 0, pitch_y = 0;  // from one label's corner to the next one's
  bool cut_marks = false;           // plain paper: the labels are cut out by hand
  Box window;                       // within a label: kept free of text (empty: none)
};

// The names --sheet takes, in the order the help gives them.
std::vector<std::string> label_sheet_names();
// The sheet of that name (any case), plain paper in the size given; false when there is none.
bool find_label_sheet(std::string_view name, bool letter_paper, LabelSheet& out);

// The labels' boxes on one sheet, in the order they are filled: row by row, left to right.
std::vector<Box> sheet_labels(const LabelSheet& sheet);

}  // namespace jcard
