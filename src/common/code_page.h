// The code page a table's text is in, and its conversions, all through the host's iconv.
//
// A .DBF header names the code page of its text in the language byte (offset 29). The
// screen's own texts (frames, rules, prompts) and the printer are code page 437; a table
// in another code page keeps its text in that code page: the screen shows its bytes
// through it, typed letters become its bytes, and printed text becomes code page 437.
// Below 0x80 every code page here is ASCII, shown with code page 437's glyphs.
//
// A letter a code page lacks becomes the nearest text it has (Á to A, ’ to ', … to ...)
// by iconv's transliteration. glibc takes its rules from LC_CTYPE, and the C locale has
// almost none, so every conversion runs under a C.UTF-8 character type of its own
// (uselocale), whatever locale the process or the user has: the same bytes are stored
// everywhere. Debian always has C.UTF-8 (libc-bin).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class CodePage : uint8_t {
  cp437,  // also for no language byte and for bytes this program does not know
  cp850,
  cp852,
  cp857,
  cp861,
  cp865,
  cp866,
  cp737,
  cp1250,
  cp1251,
  cp1252,
  cp1253,
  cp1254,
  cp1257,
};

// The language byte of a table in code page 437, written where a table has 0.
inline constexpr uint8_t kLanguage437 = 0x01;

// The code page a language byte names: 0, 0x01 and every byte not known here give 437.
CodePage code_page_of_language(uint8_t language);
// The name iconv knows the code page by ("IBM437", "CP1252", ...).
const char* iconv_name(CodePage page);

// The character byte `b` of `page` shows as. Below 0x80, and in code page 437, the code
// page 437 glyph; a byte the code page leaves undefined shows as U+FFFD.
char32_t glyph(CodePage page, unsigned char b);

// What a typed character becomes in `page`: its byte, else the nearest text the page has
// (one or more bytes, each 32 or above); empty when nothing is near (an emoji).
std::string typed_bytes(CodePage page, char32_t c);

// Text of `page` in code page 437, each byte 437 lacks as its nearest text ("?" when
// nothing is near), the length kept: a longer result gives up its trailing blanks first,
// then is cut. Code page 437 text comes back as it is.
std::string to_cp437(CodePage page, std::string_view text);

// The locale whose character type the conversions run under ("C.UTF-8"), or "" when the
// host has none of the candidates and the process's own is used.
std::string transliteration_locale();
