// Key codes, as LASTKEY() reports them.
//
// A typed character is its byte (32..255) in the code page of the table in use, 437 by
// default; a character that code page lacks comes as the bytes of its nearest text.
// The editing keys carry the control codes the old keyboard gave them, so Ctrl-R is Page
// Up (18) and Ctrl-C is Page Down (3) and each acts exactly as the other does. Alt-C has
// no byte of its own; it gets a code above 255 and is never returned by READ: it is taken
// at loop turns.
#pragma once

namespace key {
inline constexpr int home = 1;
inline constexpr int page_down = 3;  // also Ctrl-C
inline constexpr int right = 4;
inline constexpr int up = 5;
inline constexpr int end = 6;
inline constexpr int del = 7;
inline constexpr int backspace = 8;
inline constexpr int enter = 13;
inline constexpr int page_up = 18;  // also Ctrl-R
inline constexpr int left = 19;
inline constexpr int ins = 22;
inline constexpr int ctrl_w = 23;
inline constexpr int down = 24;
inline constexpr int esc = 27;
inline constexpr int alt_c = 302;
// Internal to the terminal display: the window changed size (never reaches READ).
inline constexpr int resize = 0x1000;
// A typed character with nothing near in the code page: refused like any key READ does
// not take (a beep when the bell is on).
inline constexpr int refused = 0x1001;

inline constexpr bool is_char(int k) { return k >= 32 && k <= 255; }
}  // namespace key
