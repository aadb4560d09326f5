// The small helpers several services and procedures share: ASCII letter case (file names,
// field names, commands), blanks at the ends of text, the Gregorian calendar and the
// little-endian numbers of the file formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// An ASCII letter in upper (lower) case; every other byte as it is.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// The text with its ASCII letters in upper (lower) case.
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);
// Equal but for the case of ASCII letters. Inline: field names are looked up this way for
// every field a print job reads, record after record.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

// The text without the `blanks` at its start and its end (or only its end).
std::string_view trim(std::string_view text, std::string_view blanks = " ");
std::string_view trim_right(std::string_view text, std::string_view blanks = " ");

bool leap_year(int year);
// 28 to 31; `month` 1 to 12.
int days_in_month(int year, int month);

// An unsigned number of `size` bytes (1 to 4) at `at`, least significant first.
inline uint32_t little(std::string_view bytes, size_t at, size_t size) {
  uint32_t value = 0;
  for (size_t i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
void put_little(std::string& bytes, size_t at, size_t size, uint32_t value);

// 38751431 as "38,751,431".
std::string grouped(uint64_t n);
