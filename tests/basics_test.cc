/*
 * Checks the small shared helpers with fixed values: trimming, ASCII case, month lengths and
 * little-endian numbers in a string. Each test stands alone.
 */
#include "common/basics.h"

#include <gtest/gtest.h>

TEST(Basics, TrimTakesOnlyTheBlanksAtTheEnds) {
  struct Case {
    std::string_view text, blanks, both, right;
  };
  // The last case has a tab that is not among the blanks given, so it stays and just the space
  // goes.
  for (const Case& c :
       {Case{"", " ", "", ""}, Case{"   ", " ", "", ""}, Case{" a b ", " ", "a b", " a b"},
        Case{"\t a\t", " \t", "a", "\t a"}, Case{"\ta ", " ", "\ta", "\ta"}}) {
    EXPECT_EQ(trim(c.text, c.blanks), c.both) << '"' << c.text << '"';
    EXPECT_EQ(trim_right(c.text, c.blanks), c.right) << '"' << c.text << '"';
  }
}

TEST(Basics, NamesCompareWithoutTheCaseOfAsciiLettersOnly) {
  EXPECT_TRUE(same_name("kestrel.dat", "KESTREL.DAT"));
  EXPECT_FALSE(same_name("KESTREL.DAT", "KESTREL.DA"));
  EXPECT_FALSE(same_name("\x81", "\x9A"));  // ü and Ü in code page 437 are not ASCII
  EXPECT_EQ(ascii_upper("colour.set \x81"), "COLOUR.SET \x81");
  EXPECT_EQ(ascii_lower("PDF \x9A"), "pdf \x9A");
}

TEST(Basics, FebruaryFollowsTheGregorianLeapYears) {
  struct Case {
    int year, days;
  };
  // 1900 divides by 100 but not by 400 and has 28 days; 2000 divides by 400 and has 29.
  for (const Case& c : {Case{1900, 28}, Case{1980, 29}, Case{1999, 28}, Case{2000, 29}})
    EXPECT_EQ(days_in_month(c.year, 2), c.days) << c.year;
  EXPECT_EQ(days_in_month(2001, 1), 31);
  EXPECT_EQ(days_in_month(2001, 4), 30);
  EXPECT_EQ(days_in_month(2001, 12), 31);
}

TEST(Basics, LittleEndianNumbersRoundTripAtEachWidth) {
  std::string bytes(8, '\0');
  put_little(bytes, 1, 4, 0xF1020304u);
  EXPECT_EQ(bytes.substr(1, 4), std::string("\x04\x03\x02\xF1", 4));
  EXPECT_EQ(little(bytes, 1, 4), 0xF1020304u);
  // A narrower read takes the low bytes, 04 and 03, which make 0x0304.
  EXPECT_EQ(little(bytes, 1, 2), 0x0304u);
  put_little(bytes, 6, 2, 0xABCDu);
  EXPECT_EQ(little(bytes, 6, 2), 0xABCDu);
  // Byte 5 lies between the two writes, at 1 to 4 and 6 to 7, and must still be zero.
  EXPECT_EQ(little(bytes, 5, 1), 0u);
}
