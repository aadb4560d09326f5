#include "services/screen/terminal_colours.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalColours, EveryDosColourHasItsTerminalColour) {
  // DOS: black blue green cyan red magenta brown white, then the bright ones.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int dos = 0; dos < 16; ++dos) EXPECT_EQ(dos_to_ansi(dos), expected[dos]) << dos;
}

TEST(TerminalColours, BrightIsABrightColourOrBold) {
  struct Case {
    Attr attr;
    int colours;
    TerminalColour want;
  };
  const Case cases[] = {
      {{7, 0, false}, 16, {7, 0, false, false}},
      {{14, 1, false}, 256, {11, 4, false, false}},  // yellow on blue
      {{14, 1, false}, 8, {3, 4, true, false}},      // brown drawn bold
      {{9, 4, true}, 8, {4, 1, true, true}},         // bright blue on red, blinking
      {{0, 15, false}, 256, {0, 7, false, false}},   // backgrounds are the eight dim ones
      {{6, 6, false}, 16, {3, 3, false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_colour(c.attr, c.colours), c.want)
        << int{c.attr.fg} << "/" << int{c.attr.bg} << " on " << c.colours;
  }
}

TEST(TerminalColours, TheEdgeMayBeBright) {
  EXPECT_EQ(border_colour(1, 256), 4);
  EXPECT_EQ(border_colour(9, 256), 12);
  EXPECT_EQ(border_colour(9, 8), 4);
  EXPECT_EQ(border_colour(6, 8), 3);
}

}  // namespace
