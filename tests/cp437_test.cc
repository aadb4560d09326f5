#include "common/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Cp437, EveryByteRoundTripsButNul) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    const char32_t u = cp437_to_unicode(static_cast<unsigned char>(b));
    EXPECT_TRUE(seen.insert(u).second) << "byte " << b << " shares its glyph";
    EXPECT_EQ(unicode_to_cp437(u), static_cast<unsigned char>(b)) << "byte " << b;
  }
  EXPECT_EQ(cp437_to_unicode(0), U' ');
  EXPECT_EQ(unicode_to_cp437(U' '), 0x20);
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    unsigned char byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x01, U'☺'}, {0x03, U'♥'}, {0x0A, U'◙'},      {0x1A, U'→'}, {0x1F, U'▼'}, {0x41, U'A'},
      {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9E, U'₧'},      {0xA8, U'¿'}, {0xB0, U'░'}, {0xB3, U'│'},
      {0xBA, U'║'}, {0xBB, U'╗'}, {0xBC, U'╝'},      {0xC8, U'╚'}, {0xC9, U'╔'}, {0xCD, U'═'},
      {0xC4, U'─'}, {0xDB, U'█'}, {0xE1, U'ß'},      {0xE6, U'µ'}, {0xEA, U'Ω'}, {0xF9, U'∙'},
      {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437_to_unicode(c.byte), c.glyph) << "byte " << int{c.byte};
  }
}

TEST(Cp437, CharactersItLacksAreRefusedAndLookAlikesTaken) {
  for (char32_t u : {U'€', U'ã', U'Ã', U'ő', U'\u0080', U'\u2400', U'\U0001F600', U'\0'}) {
    EXPECT_FALSE(unicode_to_cp437(u)) << static_cast<unsigned>(u);
  }
  EXPECT_EQ(unicode_to_cp437(U'β'), 0xE1);
  EXPECT_EQ(unicode_to_cp437(U'μ'), 0xE6);
}

}  // namespace
