// UTF-8 written and read by the common helpers, and conversions through iconv.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/conversion.h"

namespace {

// These take 1, 2, 3, 4 and 4 bytes. The position must end just past the sequence, so that
// repeated calls can walk a string.
TEST(Utf8, EveryLengthWrittenAndReadBack) {
  for (char32_t c : {U'A', U'\u00E9', U'\u2591', U'\U0001F600', U'\U0010FFFF'}) {
    std::string bytes;
    append_utf8(bytes, c);
    size_t at = 0;
    EXPECT_EQ(next_utf8(bytes, at), std::optional<char32_t>(c)) << bytes;
    EXPECT_EQ(at, bytes.size());
  }
}

// A refusal leaves the position at 0, so a caller that carries on must step over the bad byte
// itself. Overlong C0 AF would spell U+002F in two bytes, and F4 90 80 80 would be U+110000.
TEST(Utf8, WhatIsNotUtf8IsRefusedWhereItStands) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"stray continuation", "\x80"},
      {"cut short", "\xC3"},
      {"cut short of three", "\xE2\x96"},
      {"bad continuation", "\xC3("},
      {"overlong", "\xC0\xAF"},
      {"surrogate", "\xED\xA0\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
      {"no such lead", "\xF8\x88\x80\x80\x80"},
  };
  for (const auto& c : cases) {
    size_t at = 0;
    EXPECT_EQ(next_utf8(c.bytes, at), std::nullopt) << c.name;
    EXPECT_EQ(at, 0u) << c.name;
  }
}

TEST(Conversion, WholeOrNothing) {
  const Conversion to_437("IBM437", "UTF-8");
  ASSERT_TRUE(to_437.ok());
  std::string out = "kept ";
  EXPECT_EQ(to_437.convert("caf\xC3\xA9", out), std::optional<size_t>(0));
  EXPECT_EQ(out, "kept caf\x82");
  // Not UTF-8, or a character 437 lacks: nothing is appended.
  for (const char* in : {"a\xFF", "\xE2\x82\xAC"}) {
    // In the first input the letter before FF is convertible, yet even that must not reach the
    // output.
    out = "kept";
    EXPECT_EQ(to_437.convert(in, out), std::nullopt) << in;
    EXPECT_EQ(out, "kept");
  }
}

TEST(Conversion, LenientStandsInForWhatItCannotRead) {
  const Conversion to_437("IBM437", "UTF-8");
  // The literal is split because the b would otherwise be read as another digit of the hex escape.
  EXPECT_EQ(to_437.convert_lenient("a\xFF"
                                   "b\xC3",
                                   '?'),
            "a?b?");
  const Conversion unknown("NO-SUCH-ENCODING", "UTF-8");
  EXPECT_FALSE(unknown.ok());
  std::string out;
  EXPECT_EQ(unknown.convert("abc", out), std::nullopt);
  // Without a converter the lenient call hands the bytes back as they came, FF included.
  EXPECT_EQ(unknown.convert_lenient("a\xFF", '?'), "a\xFF");
}

}  // namespace
