/*
 * Checks the 25 by 80 character grid and the scripted display on their own, with no program run.
 * The grid tests write through say, box or clear and read the cells, colours and cursor back. The
 * display tests queue keys and callbacks first and then call read_key, which plays them back in
 * order and hands the waiting screen to the callbacks. Reading past the last queued key throws
 * ScriptEnd, so a script has to hold every key that a test wants to get.
 */
#include "services/screen/screen.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const Attr kWhiteOnBlue{7, 1, false};

TEST(Screen, SayWritesTrailingBlanksInTheStandardColourAndLeavesTheCursorAfter) {
  Screen s;
  s.say(5, 10, "xxxxxx");
  s.set_color("w/b");
  // Columns 10 and 11 take the letters, 12 and 13 take blanks in the same new colour over the old
  // x's, and 14 and 15 are left alone.
  s.say(5, 10, "ab  ");
  EXPECT_EQ(s.text(5, 10, 6), "ab  xx");
  EXPECT_EQ(s.cell(5, 12).attr, kWhiteOnBlue);
  EXPECT_EQ(s.cell(5, 14).attr, (Attr{7, 0, false}));
  EXPECT_EQ(s.cursor_row(), 5);
  EXPECT_EQ(s.cursor_col(), 14);
}

TEST(Screen, WritesAreCutAtTheEdgesNotWrapped) {
  Screen s;
  s.say(0, 76, "abcdefgh");
  s.say(24, -2, "xyz");
  s.say(25, 0, "gone");
  EXPECT_EQ(s.text(0, 76, 4), "abcd");
  EXPECT_EQ(s.row_text(1), std::string(80, ' '));
  EXPECT_EQ(s.text(24, 0, 2), "z ");
  EXPECT_EQ(s.text(0, 78, 10), "cd");  // text() stops at the edge
  EXPECT_EQ(s.cell(30, 90).ch, ' ');   // outside the grid reads blank
  EXPECT_EQ(s.text(-1, 0, 5), "");
}

TEST(Screen, ClearBlanksInTheCurrentStandardColourAndHomesTheCursor) {
  Screen s;
  s.say(3, 3, "text");
  s.set_color("w/b");
  s.clear();
  EXPECT_EQ(s.cursor_row(), 0);
  EXPECT_EQ(s.cursor_col(), 0);
  for (int r = 0; r < Screen::rows; ++r) {
    for (int c = 0; c < Screen::cols; ++c) {
      ASSERT_EQ(s.cell(r, c), (Cell{' ', kWhiteOnBlue})) << r << "," << c;
    }
  }
}

TEST(Screen, BoxDrawsTheBorderOnlyInFrameOrder) {
  Screen s;
  s.say(3, 3, "inside");
  s.set_color("w/b");
  // The eight characters go clockwise from the top left corner: 1, 3, 5 and 7 are corners, 2 is
  // the top, 4 the right side, 6 the bottom and 8 the left side.
  s.box(2, 1, 4, 10, "12345678");
  EXPECT_EQ(s.text(2, 1, 10), "1222222223");
  EXPECT_EQ(s.text(3, 1, 10), "8 inside 4");
  EXPECT_EQ(s.text(4, 1, 10), "7666666665");
  EXPECT_EQ(s.cell(2, 1).attr, kWhiteOnBlue);
  EXPECT_EQ(s.cell(3, 3).attr, (Attr{7, 0, false}));  // the inside stays as it was
  EXPECT_EQ(s.text(1, 0, 12), std::string(12, ' '));
  EXPECT_EQ(s.text(5, 0, 12), std::string(12, ' '));
}

TEST(Screen, BoxPastTheEdgeIsCutAndAShortFrameDrawsBlanks) {
  Screen s;
  // Row 20 has ten columns from 70 to 79, so one a and nine b's fit and the right corner is cut.
  s.box(20, 70, 30, 90, "ab");
  EXPECT_EQ(s.text(20, 70, 10), "abbbbbbbbb");
  EXPECT_EQ(s.text(21, 70, 2), "  ");  // left side: no eighth character
}

TEST(Screen, DumpHoldsTwentyFiveRows) {
  Screen s;
  s.say(24, 0, "last");
  std::string d = s.dump();
  EXPECT_EQ(std::count(d.begin(), d.end(), '\n'), 25);
  EXPECT_NE(d.find("last"), std::string::npos);
}

TEST(HeadlessDisplay, GivesTheScriptsKeysInOrderThenThrows) {
  HeadlessDisplay d;
  Screen s;
  d.push_key(key::enter);
  d.push_text("a\xff");
  EXPECT_EQ(d.keys_left(), 3u);
  EXPECT_EQ(d.read_key(s), key::enter);
  EXPECT_EQ(d.read_key(s), 'a');
  EXPECT_EQ(d.read_key(s), 255);  // bytes are keys 0..255, never negative
  EXPECT_EQ(d.keys_read(), 3);
  EXPECT_THROW(d.read_key(s), ScriptEnd);
}

TEST(HeadlessDisplay, ChecksRunWhenTheProgramWaitsForTheNextKey) {
  HeadlessDisplay d;
  Screen s;
  std::vector<std::string> seen;
  auto note = [&](const Screen& at) { seen.push_back(at.text(0, 0, 3)); };
  d.push_key('1');
  d.at_next_key(note);
  d.at_next_key(note);
  d.push_key('2');
  d.at_next_key(note);  // after the last key: runs when the script runs dry

  // Both notes lie between the two keys, so the read that returns '1' passes without them and the
  // read that returns '2' runs both.
  s.say(0, 0, "one");
  d.read_key(s);
  EXPECT_TRUE(seen.empty());
  s.say(0, 0, "two");
  d.read_key(s);
  EXPECT_EQ(seen, (std::vector<std::string>{"two", "two"}));
  s.say(0, 0, "end");
  EXPECT_THROW(d.read_key(s), ScriptEnd);
  EXPECT_EQ(seen.back(), "end");
  EXPECT_EQ(d.last_screen().text(0, 0, 3), "end");
}

TEST(HeadlessDisplay, TakeAltCTakesOnlyAnAltCThatComesNext) {
  HeadlessDisplay d;
  Screen s;
  d.push_key('x');
  d.push_key(key::alt_c);
  EXPECT_FALSE(d.take_alt_c());
  EXPECT_EQ(d.read_key(s), 'x');
  EXPECT_TRUE(d.take_alt_c());
  EXPECT_FALSE(d.take_alt_c());
  EXPECT_EQ(d.keys_left(), 0u);
}

TEST(HeadlessDisplay, ShowKeepsTheScreenAndBeepsAreCounted) {
  HeadlessDisplay d;
  Screen s;
  s.say(10, 0, "shown");
  d.show(s);
  d.beep();
  d.beep();
  EXPECT_EQ(d.last_screen().text(10, 0, 5), "shown");
  EXPECT_EQ(d.beeps(), 2);
}

}  // namespace
