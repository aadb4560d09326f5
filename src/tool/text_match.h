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
  // Two letters of the text that few bytes fold to (the same one for a text of one), where
  // they stand in it, and their bytes, each spread over a block: places are first sought
  // as those two, sixteen places at a time.
  using Block = unsigned char __attribute__((vector_size(16)));
  size_t first_at_ = 0, second_at_ = 0;
  std::vector<Block> first_bytes_, second_bytes_;
  static Block equal_any(const Block& block, const std::vector<Block>& bytes) {
    Block hits = block == bytes[0];
    for (size_t k = 1; k < bytes.size(); ++k) hits |= block == bytes[k];
    return hits;
  }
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
  const size_t reach = std::max(first_at_, second_at_) + 16;  // read by a block of places
  if (bytes.size() < reach) {
    for (size_t p = 0; p <= last;) p = matches_at(text, p) ? look_on(p) : p + 1;
    return;
  }
  using Halves = uint64_t __attribute__((vector_size(16)));
  // Blocks of sixteen places from `p` on; the last block is moved back to end at the last
  // byte, its places before `p` passed over.
  for (size_t p = 0; p <= last;) {
    const size_t block = std::min(p, bytes.size() - reach);
    Block first, second;
    std::memcpy(&first, text + block + first_at_, 16);
    std::memcpy(&second, text + block + second_at_, 16);
    const Halves hits =
        reinterpret_cast<Halves>(equal_any(first, first_bytes_) & equal_any(second, second_bytes_));
    const uint64_t halves[2] = {hits[0], hits[1]};
    size_t next = block + 16;
    if ((halves[0] | halves[1]) == 0) {
      p = next;
      continue;
    }
    size_t skip_to = p;
    for (size_t h = 0; h < 2 && next == block + 16; ++h)
      for (uint64_t bits = halves[h]; bits != 0;) {
        const auto lane = static_cast<size_t>(__builtin_ctzll(bits)) / 8;
        bits &= ~(uint64_t{0xFF} << (8 * lane));
        const size_t place = block + 8 * h + lane;
        if (place < skip_to) continue;
        if (place > last) break;
        if (!matches_at(text, place)) continue;
        skip_to = look_on(place);
        if (skip_to >= block + 16) {
          next = skip_to;
          break;
        }
      }
    p = next;
  }
}

}  // namespace tool
