// One input field's text while the cursor stands in it: typing under a picture, insert
// and overwrite, the moves and deletions inside the field. Knows nothing of screens,
// keys or where the value goes.
//
// Picture characters: "#" takes a digit, a blank, "+", "-" or "."; any other picture
// character takes any character 32..255. Without a picture a numeric field takes digits,
// "+", "-" and ".", a character field any character 32..255. In a numeric field the
// first character typed, before any move or deletion, clears the old number.
#pragma once
#ifndef SPOOL_SCREEN_INTERNAL
#error "internal to the screen service: include services/screen/screen.h"
#endif

#include <string>
#include <string_view>

class FieldEditor {
 public:
  // `text` is the field as shown; its length is the field's width (at least 1).
  FieldEditor(std::string text, std::string_view picture, bool numeric);

  enum class Typed { placed, refused, filled };
  // Places `ch` at the cursor (inserting when `insert`); `filled` when that moved the
  // cursor past the last position.
  Typed type(unsigned char ch, bool insert);
  bool accepts(int pos, unsigned char ch) const;

  void left();
  void right();
  void home();
  void end();  // after the last non-blank, within the field
  void backspace();
  void del();
  void reset();  // back to the text on entering

  const std::string& text() const { return text_; }
  int cursor() const { return cursor_; }
  int width() const { return static_cast<int>(text_.size()); }
  bool changed() const { return text_ != entry_; }

 private:
  void edited() { fresh_ = false; }

  std::string entry_;
  std::string text_;
  std::string picture_;
  bool numeric_;
  bool fresh_ = true;
  int cursor_ = 0;
};
