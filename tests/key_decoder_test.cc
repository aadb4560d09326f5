#include "services/screen/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/screen/keys.h"

namespace {

// Feeds everything at time 0, then lets a second pass, and lists what came out.
std::vector<int> decode(const std::string& bytes) {
  KeyDecoder d(25);
  d.feed_bytes(bytes, 0);
  d.tick(1000);
  std::vector<int> keys;
  while (auto k = d.next()) keys.push_back(*k);
  return keys;
}

std::vector<int> drain(KeyDecoder& d) {
  std::vector<int> keys;
  while (auto k = d.next()) keys.push_back(*k);
  return keys;
}

struct Case {
  const char* what;
  std::string bytes;
  std::vector<int> keys;
};

TEST(KeyDecoder, DecodesByteSequences) {
  const std::vector<Case> cases = {
      {"plain text", "Ab 9", {'A', 'b', ' ', '9'}},
      {"Enter as CR and as LF", "\r\n", {key::enter, key::enter}},
      {"Backspace as 8 and as 127", "\x08\x7f", {key::backspace, key::backspace}},
      {"Ctrl-C and Ctrl-R are the paging keys", "\x03\x12", {key::page_down, key::page_up}},
      {"Ctrl-W", "\x17", {key::ctrl_w}},
      {"NUL is no key", std::string("\0a", 2), {'a'}},
      {"lone Esc", "\x1b", {key::esc}},
      {"Esc Esc", "\x1b\x1b", {key::esc, key::esc}},
      {"Alt-c and Alt-C",
       "\x1b"
       "c\x1b"
       "C",
       {key::alt_c, key::alt_c}},
      {"other Alt chords are Esc and the key", "\x1bx", {key::esc, 'x'}},
      {"Esc then Enter", "\x1b\r", {key::esc, key::enter}},
      {"CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {key::up, key::down, key::right, key::left}},
      {"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {key::up, key::down, key::right, key::left}},
      {"Home and End, letter forms",
       "\x1b[H\x1b[F\x1bOH\x1bOF",
       {key::home, key::end, key::home, key::end}},
      {"tilde keys",
       "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~",
       {key::home, key::ins, key::del, key::end, key::page_up, key::page_down, key::home,
        key::end}},
      {"modifiers are ignored", "\x1b[1;5A\x1b[3;2~", {key::up, key::del}},
      {"keypad Enter", "\x1bOM", {key::enter}},
      {"function keys are swallowed", "\x1b[15~\x1bOPx\x1b[[A", {'x'}},
      {"an overlong sequence is swallowed", "\x1b[" + std::string(40, '1') + "~z", {'z'}},
      {"a control code ends a sequence", "\x1b[1\r", {key::enter}},
      {"a cut-off sequence is dropped", "\x1b[", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
  }
}

// Typed characters become bytes of the code page set: the letter itself where the code
// page has it, else the nearest text it has (transliterated, one key per byte), else a
// refused key.
TEST(KeyDecoder, MapsTypedUnicodeToTheCodePageOrItsNearest) {
  constexpr int no = KeyDecoder::refused;
  struct Wide {
    CodePage page;
    char32_t c;
    std::vector<int> keys;
  };
  const std::vector<Wide> cases = {
      {CodePage::cp437, U'é', {0x82}},
      {CodePage::cp437, U'Ü', {0x9A}},
      {CodePage::cp437, U'½', {0xAB}},
      {CodePage::cp437, U'═', {0xCD}},
      {CodePage::cp437, U'ß', {0xE1}},
      {CodePage::cp437, U'β', {0xE1}},
      {CodePage::cp437, U'⌂', {0x7F}},
      // ã and Ã are letters like any other, never Alt-C.
      {CodePage::cp437, U'ã', {'a'}},
      {CodePage::cp437, U'Ã', {'A'}},
      {CodePage::cp1252, U'ã', {0xE3}},
      {CodePage::cp1252, U'Ã', {0xC3}},
      {CodePage::cp850, U'ã', {0xC6}},
      {CodePage::cp850, U'Ã', {0xC7}},
      // Letters and marks code page 437 lacks: their nearest text.
      {CodePage::cp437, U'Á', {'A'}},
      {CodePage::cp437, U'Ý', {'Y'}},
      {CodePage::cp437, U'ð', {'d'}},
      {CodePage::cp437, U'Þ', {'T', 'H'}},
      {CodePage::cp437, U'ő', {'o'}},
      {CodePage::cp437, U'Ł', {'L'}},
      {CodePage::cp437, U'’', {'\''}},
      {CodePage::cp437, U'“', {'"'}},
      {CodePage::cp437, U'–', {'-'}},
      {CodePage::cp437, U'…', {'.', '.', '.'}},
      {CodePage::cp437, U'€', {'E', 'U', 'R'}},
      // Nothing near, or only the glyph of a control code: refused.
      {CodePage::cp437, U'😀', {no}},
      {CodePage::cp437, U'♥', {no}},  // would be Page Down
      {CodePage::cp437, U'☺', {no}},
      {CodePage::cp437, U'\u0085', {no}},
      {CodePage::cp1252, U'😀', {no}},
      {CodePage::cp1252, U'═', {no}},
      // In Windows ANSI 1252 and code page 850 the letters are their own bytes there.
      {CodePage::cp1252, U'Á', {0xC1}},
      {CodePage::cp1252, U'É', {0xC9}},
      {CodePage::cp1252, U'ð', {0xF0}},
      {CodePage::cp1252, U'’', {0x92}},
      {CodePage::cp1252, U'…', {0x85}},
      {CodePage::cp1252, U'€', {0x80}},
      {CodePage::cp1252, U'ő', {'o'}},
      {CodePage::cp850, U'Á', {0xB5}},
      {CodePage::cp850, U'õ', {0xE4}},
      {CodePage::cp850, U'Þ', {0xE8}},
      {CodePage::cp850, U'╔', {0xC9}},
      {CodePage::cp850, U'’', {'\''}},
  };
  for (const Wide& w : cases) {
    KeyDecoder d;
    d.set_code_page(w.page);
    d.feed(w.c, 0);
    EXPECT_EQ(drain(d), w.keys) << iconv_name(w.page) << " U+" << std::hex
                                << static_cast<unsigned>(w.c);
  }
}

// Every byte of a nearest text is told from a character typed as itself (a one-key answer
// takes its letters only as themselves), and so are the keys after it.
TEST(KeyDecoder, TellsTheNearestTextFromALetterTypedAsItself) {
  const struct {
    CodePage page;
    char32_t c;
    bool nearest;
  } cases[] = {
      {CodePage::cp437, U'Ý', true},  {CodePage::cp437, U'β', true},
      {CodePage::cp437, U'…', true},  {CodePage::cp437, U'é', false},
      {CodePage::cp437, U'ß', false}, {CodePage::cp1252, U'Ý', false},
      {CodePage::cp1252, U'ő', true},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    d.set_code_page(c.page);
    d.feed(c.c, 0);
    d.feed(U'Y', 0);
    std::vector<bool> nearest;
    while (d.next()) nearest.push_back(d.came_as_nearest());
    ASSERT_GE(nearest.size(), 2u);
    EXPECT_EQ(nearest.back(), false) << "the Y typed after it";
    nearest.pop_back();
    EXPECT_EQ(nearest, std::vector<bool>(nearest.size(), c.nearest))
        << iconv_name(c.page) << " U+" << std::hex << static_cast<unsigned>(c.c);
  }
  // A key refused after a nearest text is refused still, and no nearest text.
  KeyDecoder d;
  d.feed(U'…', 0);
  d.feed(char32_t{0x110000}, 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(d.next() && d.came_as_nearest());
  EXPECT_EQ(d.peek(), KeyDecoder::refused);
  EXPECT_EQ(d.next(), KeyDecoder::refused);
  EXPECT_FALSE(d.came_as_nearest());
}

// A terminal in an eight-bit encoding sends Alt-c and Alt-C as 'c' and 'C' with the eighth
// bit set; there the bytes 0xE3 and 0xC3 are Alt-C, whatever letter its encoding reads.
TEST(KeyDecoder, TheEighthBitMakesAltCOnlyInAnEightBitTerminal) {
  KeyDecoder d;
  d.feed_eight_bit(0xE3, U'ã', 0);
  d.feed_eight_bit(0xC3, U'Ã', 0);
  d.feed_eight_bit(0xE9, U'é', 0);
  d.feed_eight_bit('c', U'c', 0);
  d.feed(U'ã', 0);
  EXPECT_EQ(drain(d), (std::vector<int>{key::alt_c, key::alt_c, 0x82, 'c', 'a'}));
  // An Esc pending before the byte is its own key.
  KeyDecoder esc(25);
  esc.feed(27, 0);
  esc.feed_eight_bit(0xE3, U'ã', 1);
  EXPECT_EQ(drain(esc), (std::vector<int>{key::esc, key::alt_c}));
}

// A character typed ahead becomes bytes when it is taken, in the code page then in force.
TEST(KeyDecoder, TurnsTypedAheadCharactersIntoTheCodePageOfTheirReading) {
  KeyDecoder d;
  d.feed(U'É', 0);
  d.feed(U'…', 0);
  EXPECT_EQ(d.peek(), KeyDecoder::refused);  // not Alt-C, still to become bytes
  d.set_code_page(CodePage::cp1252);
  EXPECT_EQ(d.next(), 0xC9);
  d.set_code_page(CodePage::cp437);
  EXPECT_EQ(drain(d), (std::vector<int>{'.', '.', '.'}));
}

TEST(KeyDecoder, EscWaitsForTheDelay) {
  KeyDecoder d(25);
  d.feed(27, 100);
  EXPECT_TRUE(d.empty());
  ASSERT_TRUE(d.deadline());
  EXPECT_EQ(*d.deadline(), 125);
  d.tick(124);
  EXPECT_TRUE(d.empty());
  d.tick(125);
  EXPECT_EQ(drain(d), std::vector<int>{key::esc});
  EXPECT_FALSE(d.deadline());
}

TEST(KeyDecoder, TimeSplitsEscFromWhatFollows) {
  // 'c' after the delay is Esc and a letter, not Alt-C, even with no tick between.
  KeyDecoder late(25);
  late.feed(27, 0);
  late.feed('c', 30);
  EXPECT_EQ(drain(late), (std::vector<int>{key::esc, 'c'}));

  KeyDecoder soon(25);
  soon.feed(27, 0);
  soon.feed('c', 24);
  EXPECT_EQ(drain(soon), std::vector<int>{key::alt_c});

  // A sequence that stalls past the delay is dropped; what comes later is typed text.
  KeyDecoder stalled(25);
  stalled.feed(27, 0);
  stalled.feed('[', 5);
  stalled.feed('A', 40);
  EXPECT_EQ(drain(stalled), std::vector<int>{'A'});
}

TEST(KeyDecoder, RecognisedKeysKeepTheirPlace) {
  KeyDecoder d(25);
  d.feed('a', 0);
  d.feed_key(key::up, 1);
  d.feed(27, 2);
  d.feed_key(key::page_down, 3);  // a pending Esc goes first
  d.feed(27, 4);
  d.feed('[', 5);
  d.feed_key(key::del, 6);  // a half-read sequence is dropped
  EXPECT_EQ(drain(d), (std::vector<int>{'a', key::up, key::esc, key::page_down, key::del}));
}

}  // namespace
