// One table of the 256 glyphs; the reverse direction is a sorted copy of it.
#include "common/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::array<char32_t, 256> kGlyphs = {
    // 0x00..0x1F: blank, then the symbols of the control codes.
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20..0x7E are ASCII; filled in below. 0x7F is the house.
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80..0xAF: accented letters, currency, punctuation.
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    // 0xB0..0xDF: shades, lines and blocks.
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // 0xE0..0xFF: Greek and mathematics; 0xFF is the no-break space.
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■',
    U'\u00A0'};

using Entry = std::pair<char32_t, unsigned char>;

// Look-alikes that keyboards and input methods produce for the same letter.
constexpr std::array<Entry, 2> kAliases = {{{U'β', 0xE1}, {U'μ', 0xE6}}};

// Every glyph but 0x00's blank (a typed blank is 0x20), plus the look-alikes, by code point.
std::array<Entry, 255 + kAliases.size()> make_reverse() {
  std::array<Entry, 255 + kAliases.size()> r{};
  for (int b = 1; b < 256; ++b) r[b - 1] = {kGlyphs[b], static_cast<unsigned char>(b)};
  std::copy(kAliases.begin(), kAliases.end(), r.begin() + 255);
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace

char32_t cp437_to_unicode(unsigned char byte) { return kGlyphs[byte]; }

std::optional<unsigned char> unicode_to_cp437(char32_t c) {
  static const auto reverse = make_reverse();
  auto it = std::lower_bound(reverse.begin(), reverse.end(), c,
                             [](const Entry& e, char32_t v) { return e.first < v; });
  if (it == reverse.end() || it->first != c) return std::nullopt;
  return it->second;
}
