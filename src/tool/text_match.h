// Finding a text in a table's fields ignoring case and accents, on the code page bytes
// as they stand: each byte of the code page folds to one letter (small, without its
// accent: "É" and "e" are one); the text sought is put in the code page as typed text is
// (look-alikes for what it lacks) and folded the same way, and a field matches when its
// folded bytes hold the folded text.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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
  // The length of the text in bytes of the code page.
  size_t size() const { return pattern_.size(); }
  // Calls `at(p)` for each place p in `bytes` where the text begins, from the first on;
  // `at` returns where to look on from (past p). For a text of at least one byte.
  template <typename At>
  void each_place(std::string_view bytes, const At& at) const;

 private:
  std::array<uint16_t, 256> class_{};  // the folded letter of each byte, as a small number
  std::vector<uint16_t> pattern_;      // the text, as such numbers
  std::array<uint8_t, 257> shift_{};   // how far a window moves on its last byte's class
  bool impossible_ = false;            // a letter of the text is no byte's
  // The text's letter that the fewest bytes fold to, where it stands in the text, and
  // those bytes: a place is first sought as one of them, 16 bytes at a time.
  size_t anchor_at_ = 0;
  std::vector<unsigned char> anchor_bytes_;
  bool matches_at(const unsigned char* text, size_t at) const {
    for (size_t i = 0; i < pattern_.size(); ++i)
      if (class_[text[at + i]] != pattern_[i]) return false;
    return true;
  }
};

template <typename At>
void TextMatch::each_place(std::string_view bytes, const At& at) const {
  const size_t m = pattern_.size();
  if (impossible_ || m == 0 || bytes.size() < m) return;
  const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t last = bytes.size() - m;  // the last place the text can begin
  const auto look_on = [&](size_t p) { return std::max(at(p), p + 1); };
  // The anchor's places q = p + anchor_at_, sixteen at a time, compared with each of its
  // bytes at once; only where one is found are the places checked.
  using Block = unsigned char __attribute__((vector_size(16)));
  size_t q = anchor_at_;
  while (q + 16 <= bytes.size()) {
    Block block;
    std::memcpy(&block, text + q, 16);
    Block hits = block == anchor_bytes_[0];
    for (size_t k = 1; k < anchor_bytes_.size(); ++k) hits |= block == anchor_bytes_[k];
    uint64_t halves[2];
    std::memcpy(halves, &hits, 16);
    size_t next = q + 16;
    for (size_t j = 0; (halves[0] | halves[1]) != 0 && j < 16; ++j) {
      if (hits[j] == 0) continue;
      const size_t p = q + j - anchor_at_;
      if (p > last) break;
      if (!matches_at(text, p)) continue;
      const size_t on = look_on(p) + anchor_at_;
      if (on >= q + 16) {
        next = on;
        break;
      }
      j = on - q - 1;  // on within this block
    }
    q = next;
  }
  for (size_t p = q - anchor_at_; p <= last;) p = matches_at(text, p) ? look_on(p) : p + 1;
}

}  // namespace tool
