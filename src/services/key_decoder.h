// Typed input to key codes, without a terminal.
//
// The terminal display feeds each character it reads (an ASCII byte or a Unicode code
// point, decoded from the terminal's encoding) and each key the terminal library has
// already recognised, with the time in milliseconds; the caller owns the clock, so tests
// give it. Out come the codes of keys.h, in order:
//   - Esc alone becomes key::esc once `esc_delay_ms` pass with nothing after it;
//   - Esc then 'c' or 'C' within the delay, or the meta forms of Alt-C (the code points
//     U+00E3 and U+00C3, which code page 437 lacks), become key::alt_c;
//   - escape sequences of the cursor and editing keys become their keys; sequences of
//     other keys (function keys, mouse) are swallowed whole;
//   - the control codes are their keys (Ctrl-C 3, Ctrl-R 18), 10 is Enter, 127 Backspace;
//   - other characters become their code page 437 byte, or `refused` when it has none
//     (or only as the glyph of a control code).
// Esc followed within the delay by anything else is Esc and then that key.
#pragma once

#include <deque>
#include <optional>
#include <string>

class KeyDecoder {
 public:
  // Given out for a character that code page 437 lacks: READ refuses it.
  static constexpr int refused = -1;

  explicit KeyDecoder(int esc_delay_ms = 25) : esc_delay_ms_(esc_delay_ms) {}

  void feed(char32_t c, long now_ms);
  // Every character of `bytes`, each at `now_ms` (for tests and pasted input).
  void feed_bytes(const std::string& bytes, long now_ms);
  // A key the terminal library recognised itself (a key:: code).
  void feed_key(int k, long now_ms);
  // Lets time pass: a pending Esc whose delay is over comes out.
  void tick(long now_ms);

  // When tick() will next have something to do, if ever.
  std::optional<long> deadline() const;
  // The next decoded key, if any (may be `refused`).
  std::optional<int> next();
  bool empty() const { return out_.empty(); }
  int peek() const { return out_.front(); }

 private:
  enum class State { ground, esc, csi, ss3, csi_extra };

  void ground(char32_t c);
  void in_csi(char32_t c);
  void finish_csi(char32_t final_char);
  void finish_ss3(char32_t final_char);
  void emit(int k) { out_.push_back(k); }

  int esc_delay_ms_;
  State state_ = State::ground;
  long esc_at_ = 0;     // when the pending Esc came
  long now_ = 0;        // the time of the character being fed
  std::string params_;  // of the escape sequence being read
  std::deque<int> out_;
};
