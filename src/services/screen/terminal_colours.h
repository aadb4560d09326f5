// DOS colour numbers on a terminal.
//
// DOS numbers its colours blue-green-red (1 blue, 4 red); the terminal's colour numbers
// run red-green-blue (1 red, 4 blue). Bright DOS colours 8..15 are the terminal's bright
// 8..15 when it has sixteen colours, else the dim colour drawn bold. Backgrounds are the
// eight dim colours; the edge around the screen may be any of the sixteen where the
// terminal has them.
#pragma once
#ifndef SPOOL_SCREEN_INTERNAL
#error "internal to the screen service: include services/screen/screen.h"
#endif

#include <cstdint>

#include "services/screen/screen.h"

// The terminal colour number of a DOS colour (0..15; higher bits are ignored).
int dos_to_ansi(int dos_colour);

// How one cell's colours go to a terminal with `terminal_colours` colours (8, 16, 256...).
struct TerminalColour {
  int fg = 7;  // terminal colour numbers
  int bg = 0;
  bool bold = false;
  bool blink = false;
  friend bool operator==(const TerminalColour&, const TerminalColour&) = default;
};
TerminalColour terminal_colour(const Attr& attr, int terminal_colours);

// The terminal colour of the edge, drawn as a background.
int border_colour(uint8_t dos_colour, int terminal_colours);
