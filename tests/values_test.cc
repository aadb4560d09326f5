/*
 * Checks the conversions between text and numbers with tables of inputs and exact results. Reading
 * takes the number at the start of a text and gives 0 when there is none; printing fills a fixed
 * width. Whole numbers get a further table for each direction, since their separate path must
 * agree with the general one.
 */
#include "common/values.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Val, ReadsTheLeadingNumberAndStopsAtTheFirstOtherCharacter) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"   7", 7},    {"  -3", -3},  {"+12", 12}, {"3.25", 3.25}, {"-.5", -0.5},  {" 1a2", 1},
      {"1.2.3", 1.2}, {"12 34", 12}, {"", 0},     {"+", 0},       {"-", 0},       {".", 0},
      {"****", 0},    {"abc", 0},    {"    ", 0}, {"- 5", 0},     {"9999", 9999}, {"007", 7},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(val(c.text), c.value) << '"' << c.text << '"';
}

// The tables cannot show this, because a double comparison takes -0.0 and 0.0 as equal.
TEST(Val, GivesNoNegativeZero) { EXPECT_FALSE(std::signbit(val("-0"))); }

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The sign needs a column too: -999
// fits in four, -1000 does not. Width 0 gives an empty text, not asterisks.
TEST(Str, RightAlignsRoundsAndFillsWithAsterisksWhenTooWide) {
  const struct {
    double n;
    int width, decimals;
    const char* text;
  } cases[] = {
      {7, 4, 0, "   7"},         {-3, 4, 0, "  -3"},     {9999, 4, 0, "9999"},
      {12345, 4, 0, "****"},     {-999, 4, 0, "-999"},   {-1000, 4, 0, "****"},
      {2.5, 4, 0, "   3"},       {-2.5, 4, 0, "  -3"},   {3.7, 4, 0, "   4"},
      {3.14159, 6, 2, "  3.14"}, {0.125, 5, 2, " 0.13"}, {-0.4, 3, 0, "  0"},
      {0, 4, 0, "   0"},         {1, 0, 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(str(c.n, c.width, c.decimals), c.text) << c.n << " " << c.width << " " << c.decimals;
}

// Whole numbers take a path of their own: it must give what the general one gives, up to the
// longest that a double holds exactly and past it.
TEST(ValAndStr, WholeNumbersOfEveryLength) {
  // The 17-digit number lies above 2^53, so the nearest double is expected, not the exact digits.
  const struct {
    const char* text;
    double value;
  } read[] = {
      {"-12.", -12},
      {"-0.0", 0},
      {"999999999999999", 999999999999999.0},
      {"12345678901234567", 12345678901234567.0},
      {"-00000000000000000042", -42},
  };
  for (const auto& c : read) EXPECT_DOUBLE_EQ(val(c.text), c.value) << '"' << c.text << '"';
  const struct {
    double n;
    int width;
    const char* text;
  } shown[] = {
      {-0.5, 3, " -1"},
      {999999999999999, 15, "999999999999999"},
      {1e15, 16, "1000000000000000"},
      {-123456789, 12, "  -123456789"},
      {1e300, 4, "****"},
  };
  for (const auto& c : shown) EXPECT_EQ(str(c.n, c.width), c.text) << c.n << " " << c.width;
}
