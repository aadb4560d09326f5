// The title screen of start-up and exit: two frames, the name in large letters built only
// from the double-line characters, and the version.
#include <array>
#include <string>

#include "program/program.h"

namespace {

// Drawn with '|' for CHR(186), '=' for CHR(205) and the corners as 'r' CHR(201), 'q'
// CHR(187), 'L' CHR(200), 'J' CHR(188); turned into code page 437 when written.
using Glyph = std::array<const char*, 5>;

// Seven columns wide, for the first word (rows 5 to 9, columns 5 to 46).
const std::array<Glyph, 5> spool = {{
    {"r======", "|      ", "L=====q", "      |", "======J"},  // S
    {"r=====q", "|     |", "|=====J", "|      ", "|      "},  // P
    {"r=====q", "|     |", "|     |", "|     |", "L=====J"},  // O
    {"r=====q", "|     |", "|     |", "|     |", "L=====J"},  // O
    {"|      ", "|      ", "|      ", "|      ", "L======"},  // L
}};

// Three columns wide, for the second word (rows 11 to 15, columns 38 to 73).
const std::array<Glyph, 9> chronicle = {{
    {"r==", "|  ", "|  ", "|  ", "L=="},  // C
    {"| |", "| |", "|=|", "| |", "| |"},  // H
    {"r=q", "| |", "|=J", "|Lq", "| |"},  // R
    {"r=q", "| |", "| |", "| |", "L=J"},  // O
    {"r=q", "| |", "| |", "| |", "| |"},  // N
    {" | ", " | ", " | ", " | ", " | "},  // I
    {"r==", "|  ", "|  ", "|  ", "L=="},  // C
    {"|  ", "|  ", "|  ", "|  ", "L=="},  // L
    {"r==", "|  ", "|==", "|  ", "L=="},  // E
}};

std::string cp437(const char* drawn) {
  std::string out(drawn);
  for (char& c : out) {
    switch (c) {
      case '|':
        c = '\xBA';
        break;
      case '=':
        c = '\xCD';
        break;
      case 'r':
        c = '\xC9';
        break;
      case 'q':
        c = '\xBB';
        break;
      case 'L':
        c = '\xC8';
        break;
      case 'J':
        c = '\xBC';
        break;
      default:
        break;
    }
  }
  return out;
}

template <size_t N>
void letter_row(Screen& screen, const std::array<Glyph, N>& word, int top, int left) {
  for (int line = 0; line < 5; ++line) {
    std::string text;
    for (size_t i = 0; i < N; ++i) {
      if (i > 0) text += ' ';
      text += cp437(word[i][line]);
    }
    screen.say(top + line, left, text);
  }
}

}  // namespace

void Program::title_screen() {
  screen.box(1, 0, 20, 79, FRAME);
  screen.box(3, 3, 18, 75, FRAME);
  letter_row(screen, spool, 5, 6);
  letter_row(screen, chronicle, 11, 38);
  screen.say(7, 51, "    Version  1.40");
}
