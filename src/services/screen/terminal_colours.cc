/*
 * Maps cell attributes and the border to terminal colour numbers through one table of eight, with
 * the intensity bit (8) kept, turned into bold or dropped.
 */
#include "services/screen/terminal_colours.h"

#include <array>

namespace {

// DOS 0..7 -> terminal 0..7: black, blue, green, cyan, red, magenta, brown, white.
constexpr std::array<int, 8> kDim = {0, 4, 2, 6, 1, 5, 3, 7};

bool has_bright(int terminal_colours) { return terminal_colours >= 16; }

}  // namespace

int dos_to_ansi(int dos_colour) {
  const int c = dos_colour & 15;
  // 12 gives kDim[4] + 8 = 9.
  return kDim[c & 7] + (c & 8);
}

TerminalColour terminal_colour(const Attr& attr, int terminal_colours) {
  TerminalColour t;
  const int fg = dos_to_ansi(attr.fg);
  if (has_bright(terminal_colours)) {
    t.fg = fg;
  } else {
    t.fg = fg & 7;
    t.bold = fg >= 8;
  }
  t.bg = dos_to_ansi(attr.bg & 7);
  t.blink = attr.blink;
  return t;
}

int border_colour(uint8_t dos_colour, int terminal_colours) {
  const int c = dos_to_ansi(dos_colour);
  // With eight colours, 9 becomes 1.
  return has_bright(terminal_colours) ? c : c & 7;
}
