// Text from one encoding to another through the host's iconv: the one place the program
// and the companion command call it. A `Conversion` is opened once for a pair of iconv
// names ("UTF-8", "IBM437//TRANSLIT", ...) and used as often as wanted; each use starts
// from iconv's initial state. Transliteration (//TRANSLIT) follows the locale of the
// calling thread's character type, which the caller chooses (code_page.h says how the
// code pages choose theirs).
#pragma once

#include <optional>
#include <string>
#include <string_view>

class Conversion {
 public:
  Conversion(const char* to, const char* from);
  ~Conversion();
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // Whether iconv knows both encodings; when it does not, every conversion fails.
  bool ok() const;
  // All of `in` appended to `out`; the number of characters iconv could not convert
  // exactly (transliterated or replaced), or nothing when some of `in` cannot be converted
  // at all, and then `out` is as it was.
  std::optional<size_t> convert(std::string_view in, std::string& out) const;
  // All of `in`, each byte that cannot be converted (not of the encoding, or a sequence cut
  // short) as `stand_in`; `in` itself when the conversion is not ok().
  std::string convert_lenient(std::string_view in, char stand_in) const;

 private:
  void* cd_;  // the iconv descriptor
};
