// Finding a text in a table's fields ignoring case and accents, on the code page bytes
// as they stand: each byte of the code page folds to one letter (small, without its
// accent: "É" and "e" are one); the text sought is put in the code page as typed text is
// (look-alikes for what it lacks) and folded the same way, and a field matches when its
// folded bytes hold the folded text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/text_codec.h"

namespace tool {

// One character folded: small, its accent taken away (the locale's transliteration to a
// plain letter).
char32_t fold(char32_t c);
// UTF-8 text folded, character by character (invalid bytes are kept as they are).
std::u32string fold_utf8(std::string_view text);

class TextMatch {
 public:
  TextMatch(const TextCodec& code_page, std::string_view text);
  // True when `bytes` (code page bytes) hold the text. An empty text is in every field.
  bool in(std::string_view bytes) const;

 private:
  std::array<uint16_t, 256> class_{};  // the folded letter of each byte, as a small number
  std::vector<uint16_t> pattern_;      // the text, as such numbers
  std::array<uint8_t, 257> shift_{};   // how far a window moves on its last byte's class
  bool impossible_ = false;            // a letter of the text is no byte's
};

}  // namespace tool
