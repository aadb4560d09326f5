// Byte classes told eight bytes at a step, for the checks that look at every byte of a
// table or a file (most texts are plain ASCII and are let by at once).
#pragma once

#include <cstddef>
#include <string_view>

// How many bytes at the start of `text` are known to be printable ASCII (0x20 to 0x7E),
// in whole steps of eight: the bytes from there on are to be looked at one by one.
size_t printable_ascii_prefix(std::string_view text);

// Whether `bytes` holds a control byte: below a blank, or DEL.
bool holds_control(std::string_view bytes);
