#include "jcard/card_geometry.h"

#include <algorithm>

namespace jcard {

CardPanels card_panels(Flap flap) {
  constexpr double length = 4 * 72.0, flap_width = 0.625 * 72, spine = 0.5 * 72, front = 2.5 * 72;
  CardPanels p;
  p.flap = {0, 0, flap_width, length};
  p.spine = {p.flap.right(), 0, spine, length};
  p.front = {p.spine.right(), 0, front, length};
  if (flap == Flap::extended) p.inner = {p.front.right(), 0, front, length};
  p.width = (flap == Flap::extended ? p.inner : p.front).right();
  p.height = length;
  return p;
}

std::vector<Box> sheet_cards(double sheet_width, double sheet_height, Flap flap) {
  const CardPanels card = card_panels(flap);
  // The marks reach this far outside a card; between two cards side by side the corner
  // marks run along the same line, between rows they must not meet.
  const double reach = mark_gap + mark_length;
  const double across_gap = 4 * points_per_mm, down_gap = 2 * reach + points_per_mm;
  const double room_x = sheet_width - 2 * (sheet_margin + reach);
  const double room_y = sheet_height - 2 * (sheet_margin + reach);
  const int across =
      std::max(0, static_cast<int>((room_x + across_gap) / (card.width + across_gap)));
  const int down = std::max(0, static_cast<int>((room_y + down_gap) / (card.height + down_gap)));
  const double block_x = across * card.width + (across - 1) * across_gap;
  const double block_y = down * card.height + (down - 1) * down_gap;
  std::vector<Box> cards;
  for (int row = 0; row < down; ++row)
    for (int col = 0; col < across; ++col)
      cards.push_back({(sheet_width - block_x) / 2 + col * (card.width + across_gap),
                       (sheet_height - block_y) / 2 + row * (card.height + down_gap), card.width,
                       card.height});
  return cards;
}

}  // namespace jcard
