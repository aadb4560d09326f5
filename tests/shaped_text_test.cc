// The shaper's fast way with a line neither cut nor wrapped (its items shaped without a
// layout) gives just what a whole layout gives: the same glyphs at the same places in the
// same fonts, the same width, ascent and height, for every kind of text a card may carry.
#include "jcard/shaped_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ShapedText, ALineShapedWithoutALayoutIsWhatTheLayoutGives) {
  const std::vector<std::string> texts = {"Song number 1 of side one",
                                          "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
                                          "Café Ñandú Blues Zoë Ågård",
                                          "╔═╗ ║ ░▒▓█ ¢£¥ ß µ ± ½ ¼",
                                          "  spaces before and after  ",
                                          "10  ",
                                          "1",
                                          "AV Ta Wo To Yo",
                                          "Ünïcödé ﬁne ﬂow",
                                          "☺ ♪ ♫ ☼ ►",
                                          "日本語",
                                          "a\u0301e\u0300",
                                          "שלום עולם",
                                          "mixed שלום text",
                                          "\u2026"};
  const jcard::TextStyle styles[] = {{false, 7, 6}, {true, 16, 7}, {false, 6.5, 6}};
  jcard::Shaper shaper;
  for (const jcard::TextStyle& style : styles) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text + " at " + std::to_string(style.size) + (style.bold ? " bold" : ""));
      jcard::Shaped fast, whole;
      shaper.shape_line(text, style, fast);
      shaper.lay_out_in_layout(text, style, -1, jcard::Wrap::none, whole);
      EXPECT_EQ(fast.width, whole.width);
      EXPECT_EQ(fast.ascent, whole.ascent);
      EXPECT_EQ(fast.height, whole.height);
      ASSERT_EQ(fast.glyphs.size(), whole.glyphs.size());
      for (size_t i = 0; i < fast.glyphs.size(); ++i) {
        EXPECT_EQ(fast.glyphs[i].index, whole.glyphs[i].index) << i;
        EXPECT_EQ(fast.glyphs[i].x, whole.glyphs[i].x) << i;
        EXPECT_EQ(fast.glyphs[i].y, whole.glyphs[i].y) << i;
      }
      ASSERT_EQ(fast.runs.size(), whole.runs.size());
      for (size_t i = 0; i < fast.runs.size(); ++i) {
        EXPECT_EQ(fast.runs[i].font, whole.runs[i].font);
        EXPECT_EQ(fast.runs[i].end, whole.runs[i].end);
      }
    }
  }
}

}  // namespace
