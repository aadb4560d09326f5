// The J-card, the folded insert of a cassette case, at true size, and where the cards go
// on a sheet. Sizes are in points (1/72 inch), the origin at a box's top left corner.
//
// The card is 4 inches (101.6 mm) long. Across it, from the left: the back flap that
// tucks under the cassette (0.625 in, 15.9 mm), the spine seen on the shelf (0.5 in,
// 12.7 mm) and the front seen through the case (2.5 in, 63.5 mm); the extended card adds
// an inner flap as wide as the front, folded inside behind it.
//
// A sheet holds as many whole cards as fit inside a quarter inch of its edges, their cut
// and fold marks included, the block of them centred on the sheet.
#pragma once

#include <vector>

namespace jcard {

enum class Flap { standard, extended };

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
};

constexpr double points_per_mm = 72 / 25.4;
// Where the marks go: this far from the card, this long.
constexpr double mark_gap = 1 * points_per_mm, mark_length = 2.5 * points_per_mm;
// Kept free of ink at every edge of the sheet.
constexpr double sheet_margin = 72.0 / 4;

// The card's panels, relative to the card's top left corner; `inner` is empty on the
// standard card.
struct CardPanels {
  Box flap, spine, front, inner;
  double width = 0, height = 0;
};
CardPanels card_panels(Flap flap);

// The cards' boxes on one sheet, in the order they are filled.
std::vector<Box> sheet_cards(double sheet_width, double sheet_height, Flap flap);

}  // namespace jcard
