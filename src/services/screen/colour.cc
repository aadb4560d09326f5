// SET COLOR TO's grammar. Parts are split on commas, halves on the first slash. A part
// holding nothing but blanks and slashes is empty and keeps its colour, so "Inputs:" and
// "Input Background:" both blank in the colour set-up leave the input colour alone.
// Within a half: letters N B G R W add up (other characters count for nothing), a number
// is that colour when it is 0..15 and counts for nothing otherwise, "+" makes the half
// bright wherever it stands (on a background too: the displays have 16 backgrounds), and
// "*" in either half makes the whole colour blink. A part past the third is ignored.
#include <algorithm>
#include <string>

#include "common/basics.h"
#include "services/screen/screen.h"

namespace {

struct Half {
  uint8_t colour = 0;
  bool bright = false;
  bool blink = false;
};

Half parse_half(std::string_view text) {
  Half h;
  int number = -1;  // the digits met so far, -1 when none
  auto end_number = [&] {
    if (number >= 0 && number <= 15) h.colour = static_cast<uint8_t>(h.colour | number);
    number = -1;
  };
  for (char raw : text) {
    const char c = ascii_upper(raw);
    if (c >= '0' && c <= '9') {
      number = std::min((number < 0 ? 0 : number * 10) + (c - '0'), 100);
      continue;
    }
    end_number();
    switch (c) {
      case 'B':
        h.colour |= 1;
        break;
      case 'G':
        h.colour |= 2;
        break;
      case 'R':
        h.colour |= 4;
        break;
      case 'W':
        h.colour |= 7;
        break;
      case '+':
        h.bright = true;
        break;
      case '*':
        h.blink = true;
        break;
      default:
        break;  // N, blanks and unknown characters add nothing
    }
  }
  end_number();
  if (h.bright) h.colour |= 8;
  return h;
}

// A part without blanks; empty when it keeps the current colour.
std::string squeeze(std::string_view part) {
  std::string out;
  bool meaningful = false;
  for (char c : part) {
    if (c == ' ' || c == '\t') continue;
    out.push_back(c);
    if (c != '/') meaningful = true;
  }
  return meaningful ? out : std::string();
}

Attr parse_attr(const std::string& part) {
  size_t slash = part.find('/');
  Half fg = parse_half(std::string_view(part).substr(0, slash));
  Half bg =
      slash == std::string::npos ? Half{} : parse_half(std::string_view(part).substr(slash + 1));
  return Attr{fg.colour, bg.colour, fg.blink || bg.blink};
}

}  // namespace

ColorSet parse_color(std::string_view colours, const ColorSet& current) {
  ColorSet out = current;
  size_t index = 0;
  size_t start = 0;
  while (index < 3) {
    size_t comma = colours.find(',', start);
    std::string part = squeeze(
        colours.substr(start, comma == std::string_view::npos ? colours.npos : comma - start));
    if (!part.empty()) {
      Attr a = parse_attr(part);
      if (index == 0) out.standard = a;
      if (index == 1) out.enhanced = a;
      if (index == 2) out.border = a.fg;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
    ++index;
  }
  return out;
}
