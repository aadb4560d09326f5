// Typed input to key codes, without a terminal.
//
// The terminal display feeds each character it reads (an ASCII byte or a Unicode code
// point, decoded from the terminal's encoding) and each key the terminal library has
// already recognised, with the time in milliseconds; the caller owns the clock, so tests
// give it. Out come the codes of keys.h, in order:
//   - Esc alone becomes key::esc once `esc_delay_ms` pass with nothing after it;
//   - Esc then 'c' or 'C' within the delay becomes key::alt_c, and so do the bytes 0xE3
//     and 0xC3 from a terminal whose encoding is not UTF-8 (its meta key sets the eighth
//     bit: feed_eight_bit). In UTF-8, U+00E3 and U+00C3 are the letters ã and Ã;
//   - escape sequences of the cursor and editing keys become their keys; sequences of
//     other keys (function keys, mouse) are swallowed whole;
//   - the control codes are their keys (Ctrl-C 3, Ctrl-R 18), 10 is Enter, 127 Backspace;
//   - other characters become their byte in the code page set (437 unless told), else
//     the nearest text that code page has, one key per byte (’ is ', … is three dots;
//     came_as_nearest() tells such a byte from a character typed as itself),
//     or `refused` when nothing is near (an emoji) or it is only the glyph of a control
//     code. This happens when the key is taken, so keys typed ahead of a change of code
//     page come in the code page in force when they are read.
// Esc followed within the delay by anything else is Esc and then that key.
#pragma once
#ifndef SPOOL_SCREEN_INTERNAL
#error "internal to the screen service: include services/screen/screen.h"
#endif

#include <deque>
#include <optional>
#include <string>

#include "common/code_page.h"

class KeyDecoder {
 public:
  // Given out for a character with nothing near in the code page: READ refuses it.
  static constexpr int refused = -1;

  explicit KeyDecoder(int esc_delay_ms = 25) : esc_delay_ms_(esc_delay_ms) {}

  void feed(char32_t c, long now_ms);
  // A character from a terminal whose encoding is not UTF-8, with its byte there.
  void feed_eight_bit(int byte, char32_t c, long now_ms);
  // Every character of `bytes`, each at `now_ms` (for tests and pasted input).
  void feed_bytes(const std::string& bytes, long now_ms);
  // A key the terminal library recognised itself (a key:: code).
  void feed_key(int k, long now_ms);
  // Lets time pass: a pending Esc whose delay is over comes out.
  void tick(long now_ms);

  // The code page typed characters become bytes of.
  void set_code_page(CodePage page) { page_ = page; }

  // When tick() will next have something to do, if ever.
  std::optional<long> deadline() const;
  // The next decoded key, if any (may be `refused`).
  std::optional<int> next();
  // Whether the key next() gave last is a byte of the nearest text of a character the code
  // page lacks (Ý as Y in code page 437), not a character typed as itself.
  bool came_as_nearest() const { return nearest_; }
  bool empty() const { return out_.empty(); }
  // The next key without taking it (a character beyond ASCII is still to become bytes:
  // it shows as `refused`; no such character is Alt-C).
  int peek() const {
    const int k = out_.front();
    return is_typed(k) ? refused : (k >= 0 ? k & ~kNearest : k);
  }

 private:
  enum class State { ground, esc, csi, ss3, csi_extra };

  void ground(char32_t c);
  void in_csi(char32_t c);
  void finish_csi(char32_t final_char);
  void finish_ss3(char32_t final_char);
  void emit(int k) { out_.push_back(k); }
  // A character beyond ASCII waits in the queue as itself, marked, until it is taken.
  static constexpr int kTyped = 0x40000000;
  static bool is_typed(int k) { return k >= kTyped; }
  // The rest of a nearest text waits in the queue with this mark.
  static constexpr int kNearest = 0x20000000;

  int esc_delay_ms_;
  State state_ = State::ground;
  long esc_at_ = 0;     // when the pending Esc came
  long now_ = 0;        // the time of the character being fed
  std::string params_;  // of the escape sequence being read
  std::deque<int> out_;
  CodePage page_ = CodePage::cp437;
  bool nearest_ = false;
};
