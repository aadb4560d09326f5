#include <gtest/gtest.h>

#include "services/screen/screen.h"

void PrintTo(const Attr& a, std::ostream* os) {
  *os << int(a.fg) << "/" << int(a.bg) << (a.blink ? "*" : "");
}
void PrintTo(const ColorSet& c, std::ostream* os) {
  PrintTo(c.standard, os);
  *os << ",";
  PrintTo(c.enhanced, os);
  *os << "," << int(c.border);
}

namespace {

// A starting set unlike the defaults, so that "keeps" is visible.
const ColorSet kCurrent{{2, 6, false}, {5, 3, false}, 4};

struct ColourCase {
  const char* colours;
  ColorSet expected;
  friend void PrintTo(const ColourCase& c, std::ostream* os) { *os << '"' << c.colours << '"'; }
};

class ColourGrammar : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourGrammar, ParsesToTheExpectedSet) {
  const ColourCase& c = GetParam();
  EXPECT_EQ(parse_color(c.colours, kCurrent), c.expected) << "colours \"" << c.colours << "\"";
}

constexpr Attr kKeepStd{2, 6, false};
constexpr Attr kKeepEnh{5, 3, false};
constexpr uint8_t kKeepBorder = 4;

INSTANTIATE_TEST_SUITE_P(
    Cases, ColourGrammar,
    testing::Values(ColourCase{"w/b,w/n,b", {{7, 1, false}, {7, 0, false}, 1}},
                    ColourCase{"W+/B", {{15, 1, false}, kKeepEnh, kKeepBorder}},
                    ColourCase{"gr+/b", {{14, 1, false}, kKeepEnh, kKeepBorder}},
                    ColourCase{"BG/RB", {{3, 5, false}, kKeepEnh, kKeepBorder}},
                    ColourCase{"*w/n", {{7, 0, true}, kKeepEnh, kKeepBorder}},
                    ColourCase{"w/*b", {{7, 1, true}, kKeepEnh, kKeepBorder}},
                    ColourCase{"15/1", {{15, 1, false}, kKeepEnh, kKeepBorder}},
                    ColourCase{"1+/2", {{9, 2, false}, kKeepEnh, kKeepBorder}},
                    ColourCase{"16/1", {{0, 1, false}, kKeepEnh, kKeepBorder}},  // no such colour
                    ColourCase{"w/r, n/w ,", {{7, 4, false}, {0, 7, false}, kKeepBorder}},
                    ColourCase{",,r", {kKeepStd, kKeepEnh, 4}},
                    ColourCase{"", {kKeepStd, kKeepEnh, kKeepBorder}},
                    ColourCase{"   ", {kKeepStd, kKeepEnh, kKeepBorder}},
                    ColourCase{"xyz", {{0, 0, false}, kKeepEnh, kKeepBorder}},
                    ColourCase{"w", {{7, 0, false}, kKeepEnh, kKeepBorder}},
                    ColourCase{"/b", {{0, 1, false}, kKeepEnh, kKeepBorder}},
                    ColourCase{" w / b ", {{7, 1, false}, kKeepEnh, kKeepBorder}},
                    ColourCase{"+w", {{15, 0, false}, kKeepEnh, kKeepBorder}},
                    ColourCase{"w+", {{15, 0, false}, kKeepEnh, kKeepBorder}},
                    ColourCase{"w/b+", {{7, 9, false}, kKeepEnh, kKeepBorder}},
                    ColourCase{"bb/gg", {{1, 2, false}, kKeepEnh, kKeepBorder}},
                    // The blank colour set-up: "Inputs:" and "Input Background:" both blank.
                    ColourCase{"w/r,  /  ,g", {{7, 4, false}, kKeepEnh, 2}},
                    ColourCase{"w,w,r+/w*", {{7, 0, false}, {7, 0, false}, 12}},
                    ColourCase{"w/b,w/n,b,r,g", {{7, 1, false}, {7, 0, false}, 1}}));

TEST(Colour, ScreenStartsWhiteOnBlackWithBlackOnWhiteFields) {
  Screen s;
  EXPECT_EQ(s.colors(), (ColorSet{{7, 0, false}, {0, 7, false}, 0}));
  s.set_color("w/b,w/n,b");
  s.set_color(",gr/r");
  EXPECT_EQ(s.colors(), (ColorSet{{7, 1, false}, {6, 4, false}, 1}));
}

}  // namespace
