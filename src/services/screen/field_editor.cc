#include "services/screen/field_editor.h"

namespace {

bool is_digit(unsigned char ch) { return ch >= '0' && ch <= '9'; }
bool is_sign_or_point(unsigned char ch) { return ch == '+' || ch == '-' || ch == '.'; }

}  // namespace

FieldEditor::FieldEditor(std::string text, std::string_view picture, bool numeric)
    : entry_(std::move(text)), text_(entry_), picture_(picture), numeric_(numeric) {}

bool FieldEditor::accepts(int pos, unsigned char ch) const {
  if (ch < 32) return false;
  if (pos < static_cast<int>(picture_.size())) {
    if (picture_[pos] == '#') return is_digit(ch) || ch == ' ' || is_sign_or_point(ch);
    return true;
  }
  if (numeric_) return is_digit(ch) || is_sign_or_point(ch);
  return true;
}

FieldEditor::Typed FieldEditor::type(unsigned char ch, bool insert) {
  if (text_.empty()) return Typed::refused;
  bool clear = numeric_ && fresh_;
  int pos = clear ? 0 : cursor_;
  if (!accepts(pos, ch)) return Typed::refused;
  if (clear) {
    text_.assign(text_.size(), ' ');
    cursor_ = 0;
  }
  fresh_ = false;
  if (insert) {
    text_.insert(text_.begin() + cursor_, static_cast<char>(ch));
    text_.pop_back();
  } else {
    text_[cursor_] = static_cast<char>(ch);
  }
  if (++cursor_ < width()) return Typed::placed;
  cursor_ = width() - 1;
  return Typed::filled;
}

void FieldEditor::left() {
  edited();
  if (cursor_ > 0) --cursor_;
}

void FieldEditor::right() {
  edited();
  if (cursor_ + 1 < width()) ++cursor_;
}

void FieldEditor::home() {
  edited();
  cursor_ = 0;
}

void FieldEditor::end() {
  edited();
  size_t last = text_.find_last_not_of(' ');
  int after = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
  cursor_ = after < width() ? after : width() - 1;
}

void FieldEditor::backspace() {
  edited();
  if (cursor_ == 0) return;
  --cursor_;
  del();
}

void FieldEditor::del() {
  edited();
  if (text_.empty()) return;
  text_.erase(text_.begin() + cursor_);
  text_.push_back(' ');
}

void FieldEditor::reset() {
  text_ = entry_;
  cursor_ = 0;
  fresh_ = true;
}
