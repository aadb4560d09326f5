// UTF-8, both ways, for the one place each is needed: writing a character, and reading
// the next one of a text that may not be UTF-8 at all (a file, a command line, a
// command's error output).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// `c` appended to `out` in UTF-8 (one to four bytes).
void append_utf8(std::string& out, char32_t c);

// The character that starts at `at` in `text`, `at` moved past it; nothing, and `at` left
// where it was, when the bytes there are not UTF-8: a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate or a value past U+10FFFF. `at` must be before
// the end of `text`.
std::optional<char32_t> next_utf8(std::string_view text, size_t& at);
