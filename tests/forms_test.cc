// GET and READ on memory variables; table fields are tested in forms_field_test.cc.
#include <gtest/gtest.h>

#include <variant>

#include "services/screen/screen.h"

namespace {

using Keys = std::vector<std::variant<int, const char*>>;

// A screen, a scripted keyboard and the forms that join them. Keys are queued before READ starts,
// since nothing can be typed while it runs.
struct Bench {
  Screen screen;
  HeadlessDisplay display;
  Forms forms{screen, display};

  void keys(const Keys& ks) {
    for (const auto& k : ks) {
      // A number is one key code, such as Enter or an arrow; a string is queued as its separate
      // characters.
      if (std::holds_alternative<int>(k)) {
        display.push_key(std::get<int>(k));
      } else {
        display.push_text(std::get<const char*>(k));
      }
    }
  }
  // READ, failing the test (instead of unwinding) when it wants more keys than given.
  int read() {
    try {
      return forms.read();
    } catch (ScriptEnd&) {
      // The screen dump shows where READ was still waiting. The -1 matches no last key in the
      // tables, so a test that compares the result fails there too.
      ADD_FAILURE() << "READ wanted more keys\n" << screen.dump();
      return -1;
    }
  }
};

// ---- One character field ----

struct TextCase {
  // This becomes part of the test's name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* value;
  // Empty means no picture: the field is then as wide as the value.
  const char* picture;
  Keys keys;
  // The whole variable, with the blanks that deleting or widening leaves at its end.
  const char* expected;
  // Expected both as READ's result and from lastkey() afterwards.
  int lastkey;
  // One for each refused key and one when typing fills the field. "SelectionRefusesLetters" counts
  // 2: the "a" is refused, then "+" fills the single column.
  int beeps;
};

// Named in the test log by its case name, not by its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextField : public testing::TestWithParam<TextCase> {};

// The GET is tied to the local v, which READ changes in place, so v has to outlive the READ. The
// last check, that no keys are left, catches a READ that ended too early.
TEST_P(TextField, EditsAsTheKeysSay) {
  const TextCase& c = GetParam();
  Bench b;
  std::string v = c.value;
  b.forms.get(4, 10, var(v), c.picture);
  b.keys(c.keys);
  EXPECT_EQ(b.read(), c.lastkey);
  EXPECT_EQ(v, c.expected);
  EXPECT_EQ(b.forms.lastkey(), c.lastkey);
  EXPECT_EQ(b.display.beeps(), c.beeps);
  EXPECT_EQ(b.display.keys_left(), 0u);
}

const int enter = key::enter, esc = key::esc;

// Typing overwrites until Ins is pressed. With Ins, "x" before "abc" gives "xab": the width is
// fixed, so the "c" falls off. Two Rights and a Backspace delete the "b", and a blank comes in at
// the end: "ac ". End goes to the first blank after the text, or to the last column when there is
// none, so "x" then replaces the "c". In "X#X" the keys "ab2c" give "a2c": the "b" is refused at
// the "#" position, which stays open for the "2".
INSTANTIATE_TEST_SUITE_P(
    Keys, TextField,
    testing::Values(
        TextCase{"EnterKeeps", "abc", "", {enter}, "abc", 13, 0},
        TextCase{"Overwrites", "abc", "", {"x", enter}, "xbc", 13, 0},
        TextCase{"FillingEndsTheLastField", "abc", "", {"xyz"}, "xyz", 'z', 1},
        TextCase{"InsertPushesRight", "abc", "", {key::ins, "x", enter}, "xab", 13, 0},
        TextCase{"EscRestores", "abc", "", {"xy", esc}, "abc", 27, 0},
        TextCase{"PageUpStores", "abc", "", {"x", key::page_up}, "xbc", 18, 0},
        TextCase{"PageDownStores", "abc", "", {"x", key::page_down}, "xbc", 3, 0},
        TextCase{"CtrlWStores", "abc", "", {"x", key::ctrl_w}, "xbc", 23, 0},
        TextCase{"RightThenType", "abc", "", {key::right, "x", enter}, "axc", 13, 0},
        TextCase{"LeftStopsAtTheStart", "abc", "", {key::left, "x", enter}, "xbc", 13, 0},
        TextCase{"RightStopsAtTheEnd",
                 "abc",
                 "",
                 {key::right, key::right, key::right, "x"},
                 "abx",
                 'x',
                 1},
        TextCase{"EndGoesAfterTheText", "ab  ", "", {key::end, "x", enter}, "abx ", 13, 0},
        TextCase{"EndOfAFullField", "abc", "", {key::end, "x"}, "abx", 'x', 1},
        TextCase{"HomeGoesBack",
                 "abc",
                 "",
                 {key::right, key::right, key::home, "x", enter},
                 "xbc",
                 13,
                 0},
        TextCase{"BackspaceDeletesLeft",
                 "abc",
                 "",
                 {key::right, key::right, key::backspace, enter},
                 "ac ",
                 13,
                 0},
        TextCase{
            "BackspaceAtTheStartDoesNothing", "abc", "", {key::backspace, enter}, "abc", 13, 0},
        TextCase{"DelPullsLeft", "abc", "", {key::del, enter}, "bc ", 13, 0},
        TextCase{"TabIsRefused", "abc", "", {9, enter}, "abc", 13, 1},
        TextCase{"AltCIsRefused", "abc", "", {key::alt_c, enter}, "abc", 13, 1},
        TextCase{"HighBytesAreCharacters", "ab", "", {"\xc9\xff"}, "\xc9\xff", 255, 1},
        TextCase{"DownInTheOnlyFieldStays", "abc", "", {key::down, "x", enter}, "xbc", 13, 0},
        TextCase{"UpInTheOnlyFieldStays", "abc", "", {key::up, "x", enter}, "xbc", 13, 0},
        // Pictures.
        TextCase{"ShortPictureEditsTheHead", "abcd", "XX", {"yz"}, "yzcd", 'z', 1},
        TextCase{"LongPictureWidensTheValue", "a", "XXX", {key::right, "bc"}, "abc", 'c', 1},
        TextCase{"AnswerEnterKeepsY", "Y", "X", {enter}, "Y", 13, 0},
        TextCase{"AnswerOneKeyEnds", "Y", "X", {"n"}, "n", 'n', 1},
        TextCase{"AnswerEscKeepsY", "Y", "X", {esc}, "Y", 27, 0},
        TextCase{"AnswerPageUpKeepsY", "Y", "X", {key::page_up}, "Y", 18, 0},
        TextCase{"DigitEndsSelection", " ", "#", {"5"}, "5", '5', 1},
        TextCase{"SelectionRefusesLetters", " ", "#", {"a", "+"}, "+", '+', 2},
        TextCase{"SelectionTakesABlank", "3", "#", {" "}, " ", ' ', 1},
        TextCase{"PictureMixes", "     ", "X#X", {"a1b"}, "a1b  ", 'b', 1},
        TextCase{"PictureRefusesAtItsPosition", "     ", "X#X", {"ab2c"}, "a2c  ", 'c', 2}),
    [](const testing::TestParamInfo<TextCase>& p) { return std::string(p.param.name); });

// ---- One numeric field ----

struct NumberCase {
  const char* name;
  double value;
  // Empty gives a field ten columns wide; "####" makes it four.
  const char* picture;
  Keys keys;
  double expected;
  // The text on the screen after READ. Its length also sets how many columns are compared, so it
  // must be as wide as the field.
  const char* shown_after;
};

// Named in the test log by its case name, not by its bytes.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class NumberField : public testing::TestWithParam<NumberCase> {};

// Both the number and its picture on the screen are checked, since they can differ: 2.126 is shown
// as 2.13.
TEST_P(NumberField, EditsAsTheKeysSay) {
  const NumberCase& c = GetParam();
  Bench b;
  double v = c.value;
  b.forms.get(4, 10, var(v), c.picture);
  b.keys(c.keys);
  b.read();
  EXPECT_DOUBLE_EQ(v, c.expected);
  EXPECT_EQ(b.screen.text(4, 10, static_cast<int>(std::string(c.shown_after).size())),
            c.shown_after);
}

// A character typed first starts a new number, so "12" over 5 gives 12 and not 125. Moving first
// keeps the old text: End and Backspace remove the 5, then "8" is typed. A field left untouched is
// not read back from its rounded text, so 2.126 stays exact. An entry of just a blank counts as 0,
// and "1-2" is read up to the second sign, giving 1. With "####" the fourth digit ends READ
// without Enter.
INSTANTIATE_TEST_SUITE_P(
    Keys, NumberField,
    testing::Values(
        NumberCase{"EnterKeeps", 5, "", {enter}, 5, "         5"},
        NumberCase{"FirstKeyClears", 5, "", {"12", enter}, 12, "        12"},
        NumberCase{"Negative", 5, "", {"-3", enter}, -3, "        -3"},
        NumberCase{"Decimals", 0, "", {"2.5", enter}, 2.5, "      2.50"},
        NumberCase{"LettersAndBlanksRefused", 5, "", {"a 7", enter}, 7, "         7"},
        NumberCase{"EscKeepsTheOldNumber", 5, "", {"9", esc}, 5, "         5"},
        NumberCase{"UntouchedFractionStaysExact", 2.126, "", {key::page_down}, 2.126, "      2.13"},
        NumberCase{"MovingFirstKeepsTheText",
                   5,
                   "",
                   {key::end, key::backspace, "8", enter},
                   8,
                   "         8"},
        NumberCase{"PictureWidth", 9999, "####", {"42", enter}, 42, "  42"},
        NumberCase{"PictureFills", 0, "####", {"1234"}, 1234, "1234"},
        NumberCase{"BlankEntryIsZero", 9999, "####", {" ", enter}, 0, "   0"},
        NumberCase{"StraySignsReadAsFarAsTheyGo", 0, "####", {"1-2", enter}, 1, "   1"}),
    [](const testing::TestParamInfo<NumberCase>& p) { return std::string(p.param.name); });

// ---- Several fields ----

struct Three : Bench {
  std::string a = "aa", b = "bb", c = "cc";
  // The base class is complete by now, so forms can be used here. The order of these calls is the
  // order in which READ visits the fields, and each is tied to a string of this same object.
  Three() {
    forms.get(1, 0, var(a));
    forms.get(2, 0, var(b));
    forms.get(3, 0, var(c));
  }
  // Joining the three values makes a key that landed in the wrong field show up in one comparison.
  std::string values() const { return a + "," + b + "," + c; }
};

struct NavCase {
  const char* name;
  Keys keys;
  const char* expected;
  int lastkey;
};

// Named in the test log by its case name, not by its bytes.
void PrintTo(const NavCase& c, std::ostream* os) { *os << c.name; }

class Navigation : public testing::TestWithParam<NavCase> {};

// Checking all three values matters, as a key may only change the field it was typed in.
TEST_P(Navigation, MovesAndStoresAsTheKeysSay) {
  const NavCase& c = GetParam();
  Three t;
  t.keys(c.keys);
  EXPECT_EQ(t.read(), c.lastkey);
  EXPECT_EQ(t.values(), c.expected);
  EXPECT_EQ(t.display.keys_left(), 0u);
}

const int up = key::up, down = key::down;

// Every way out of a field except Esc stores it. In "EscAfterComingBack", Down stores "xa" and Up
// stores "yb"; the "z" typed over the first field is then dropped, and that field goes back to the
// stored "xa", not to the original "aa". Up in the first field and Down in the last do nothing: of
// the four Downs two reach the third field and two are ignored. Filling a field moves on like
// Enter, so six letters pass through all three.
INSTANTIATE_TEST_SUITE_P(
    Keys, Navigation,
    testing::Values(
        NavCase{"EnterThroughAll", {"x", enter, "y", enter, "z", enter}, "xa,yb,zc", 13},
        NavCase{"FillingMovesOn", {"xxyyzz"}, "xx,yy,zz", 'z'},
        NavCase{"UpGoesBack", {enter, up, "q", key::page_down}, "qa,bb,cc", 3},
        NavCase{"UpInTheFirstStays", {up, "q", key::page_down}, "qa,bb,cc", 3},
        NavCase{"DownInTheLastStays", {down, down, down, down, "q", enter}, "aa,bb,qc", 13},
        NavCase{"EscKeepsFieldsLeft", {"x", enter, "y", esc}, "xa,bb,cc", 27},
        NavCase{"EscAfterComingBack", {"x", down, "y", up, "z", esc}, "xa,yb,cc", 27},
        NavCase{"PageUpInTheMiddle", {enter, "y", key::page_up}, "aa,yb,cc", 18}),
    [](const testing::TestParamInfo<NavCase>& p) { return std::string(p.param.name); });

// ---- The screen during and after READ ----

TEST(Get, ShowsTheValueAtOnceInTheEnhancedColour) {
  Bench b;
  // The second pair is the enhanced one, which GET uses: gr+ is colour 14 and r is 4, hence the
  // attribute expected below.
  b.screen.set_color("w/b,gr+/r");
  std::string t = "ab ";
  double n = 42;
  b.forms.get(2, 5, var(t));
  b.forms.get(3, 5, var(n));
  EXPECT_EQ(b.screen.text(2, 5, 4), "ab  ");
  EXPECT_EQ(b.screen.text(3, 5, 10), "        42");
  const Attr field{14, 4, false};
  for (int c = 5; c < 8; ++c) EXPECT_EQ(b.screen.cell(2, c).attr, field) << c;
  EXPECT_EQ(b.screen.cell(2, 8).attr, (Attr{7, 0, false}));  // just past the field
  // A number without a picture takes ten columns, 5 to 14, and its leading blanks are coloured as
  // well.
  for (int c = 5; c < 15; ++c) EXPECT_EQ(b.screen.cell(3, c).attr, field) << c;
}

// The label fills columns 29 to 33 and leaves the cursor at 34. GET without a position skips that
// column, which keeps its plain colour, and starts at 35.
TEST(Get, AfterSayStartsOneColumnAfterTheLabel) {
  Bench b;
  std::string v = "xy";
  b.screen.say(7, 29, "Text:");
  b.forms.get(var(v));
  EXPECT_EQ(b.screen.text(7, 29, 8), "Text: xy");
  EXPECT_EQ(b.screen.cell(7, 34).attr, (Attr{7, 0, false}));
  EXPECT_EQ(b.screen.cell(7, 35).attr, (Attr{0, 7, false}));
}

TEST(Get, AnEmptyVariableIsNothingToEdit) {
  Bench b;
  std::string v;
  // With no characters and no picture to widen it, the field would have no columns, so it is not
  // added.
  b.forms.get(1, 1, var(v));
  b.display.push_key('x');
  EXPECT_EQ(b.forms.read(), 0);  // no fields: no key taken, LASTKEY unchanged
  EXPECT_EQ(b.display.keys_left(), 1u);
}

TEST(Read, ShowsTheCursorAtTheEditingPositionAndTheInsertMarker) {
  Bench b;
  // The marker's columns are filled beforehand, so the blanks seen at the first key prove that
  // READ clears them when insert mode is off.
  b.screen.say(0, 60, "XXXXXXXX");
  std::string v = "abcd";
  b.forms.get(5, 20, var(v));
  std::vector<std::string> seen;
  auto note = [&](const Screen& s) {
    seen.push_back(std::to_string(s.cursor_row()) + "," + std::to_string(s.cursor_col()) + "[" +
                   s.text(0, 60, 8) + "]" + s.text(5, 20, 4));
  };
  // Each check is queued just before a key and runs when READ asks for that key. The three
  // snapshots therefore show the screen before Right, after Right and after Ins.
  b.display.at_next_key(note);
  b.keys({key::right});
  b.display.at_next_key(note);
  b.keys({key::ins});
  b.display.at_next_key(note);
  b.keys({"z", enter});
  b.read();
  EXPECT_EQ(seen, (std::vector<std::string>{"5,20[        ]abcd", "5,21[        ]abcd",
                                            "5,21[<insert>]abcd"}));
  // The "z" goes in at the second column and pushes "bcd" right; the "d" falls off the end of the
  // four columns.
  EXPECT_EQ(v, "azbc");
  // READ leaves the cursor at the start of row 23, away from the field just edited.
  EXPECT_EQ(b.screen.cursor_row(), 23);
  EXPECT_EQ(b.screen.cursor_col(), 0);
  EXPECT_TRUE(b.forms.insert_mode());

  // Insert mode holds into the next READ.
  b.forms.clear_gets();
  b.forms.get(5, 20, var(v));
  b.display.at_next_key([](const Screen& s) { EXPECT_EQ(s.text(0, 60, 8), "<insert>"); });
  b.keys({"y", enter});
  b.read();
  // Ins was not pressed again: the "y" pushes "azbc" right and its "c" is lost.
  EXPECT_EQ(v, "yazb");
}

TEST(Read, RedrawsANumberRightAlignedWhenItIsLeft) {
  Bench b;
  double n = 7;
  std::string after = "z";
  b.forms.get(1, 0, var(n), "####");
  b.forms.get(2, 0, var(after));
  b.display.push_text("3");
  b.display.push_key(enter);
  // This runs at the second field's first key, when the number has been left but READ is still
  // going on, so the redraw cannot come from the end of READ.
  b.display.at_next_key([](const Screen& s) { EXPECT_EQ(s.text(1, 0, 4), "   3"); });
  b.display.push_key(enter);
  b.read();
  EXPECT_DOUBLE_EQ(n, 3);
}

TEST(Read, TheFormatProcedureRunsFirstAtEveryRead) {
  Bench b;
  std::string v = "abc";
  int runs = 0;
  // The procedure draws the label and adds the GET itself, so no GET is made outside it. The
  // fields of the first READ are cleared before the second, which then holds just the one added by
  // the new run.
  b.forms.set_format([&] {
    ++runs;
    b.screen.say(10, 0, "Label:");
    b.forms.get(var(v));
  });
  EXPECT_TRUE(b.forms.has_format());
  b.display.at_next_key([](const Screen& s) { EXPECT_EQ(s.text(10, 0, 10), "Label: abc"); });
  b.keys({"x", enter});
  b.read();
  b.forms.clear_gets();
  b.keys({"y", enter});
  b.read();
  EXPECT_EQ(runs, 2);
  // The second run shows the value the first one stored: "abc" became "xbc", and "y" over it gives
  // "ybc".
  EXPECT_EQ(v, "ybc");
  b.forms.set_format(nullptr);
  EXPECT_FALSE(b.forms.has_format());
}

TEST(Read, ClearGetsAndClearDropThePendingFields) {
  Bench b;
  std::string v = "abc";
  b.forms.get(1, 1, var(v));
  b.forms.clear_gets();
  // No key is queued yet, so a field still pending here would make READ throw ScriptEnd instead of
  // returning 0.
  EXPECT_EQ(b.forms.read(), 0);
  b.forms.get(1, 1, var(v));
  // Unlike clear_gets(), this blanks the screen as well as dropping the fields.
  b.forms.clear();
  EXPECT_EQ(b.screen.row_text(1), std::string(80, ' '));
  b.display.push_key('x');
  EXPECT_EQ(b.forms.read(), 0);
  EXPECT_EQ(b.display.keys_left(), 1u);
}

// The Tab is refused and "xy" fills the field, each of which would beep with the bell on. Editing
// itself is not affected.
TEST(Read, BellOffBeepsNeither) {
  Bench b;
  std::string v = "ab";
  b.forms.set_bell(false);
  b.forms.get(1, 1, var(v));
  b.keys({9, "xy"});
  b.read();
  EXPECT_EQ(v, "xy");
  EXPECT_EQ(b.display.beeps(), 0);
}

// This calls forms.read() directly, because the bench's own read() would catch the exception. The
// "x" was typed but its field never left, so the variable still holds "abc".
TEST(Read, TheScriptEndingUnwindsWithoutStoringTheOpenField) {
  Bench b;
  std::string v = "abc";
  b.forms.get(1, 1, var(v));
  b.keys({"x"});
  EXPECT_THROW(b.forms.read(), ScriptEnd);
  EXPECT_EQ(v, "abc");
}

}  // namespace
