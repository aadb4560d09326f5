// Code page 437 and Unicode, both ways.
//
// The screen grid holds code page 437 bytes; the terminal shows Unicode. Every byte has a
// glyph: 0x01..0x1F and 0x7F are the symbols the PC showed for them (smileys, arrows,
// card suits, the house), 0xB0..0xDF the shades, blocks and box-drawing lines. 0x00 shows
// as a blank.
#pragma once

#include <optional>

// The character a byte shows as.
char32_t cp437_to_unicode(unsigned char byte);

// The byte that shows as `c`, or nothing when code page 437 has no such character. A few
// look-alikes are taken too (Greek small mu and beta for the micro sign and sharp s).
// A blank gives 0x20, never 0x00.
std::optional<unsigned char> unicode_to_cp437(char32_t c);
