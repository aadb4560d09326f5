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
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
  // Places are first sought as two letters of the text that few bytes fold to (the same one
  // for a text of one), sixteen places at a time: a block holds a byte of the letter where
  // `(block | with) == equal` for one of its tests (a letter and its capital differ in a
  // bit: one test takes both).
  using Block = unsigned char __attribute__((vector_size(16)));
  struct Test {
    Block with, equal;
  };
  struct Letter {
    size_t at = 0;            // where it stands in the text
    std::vector<Test> tests;  // one for most letters, a few for a vowel and its accents
  };
  Letter first_, second_;
  static Block spread(unsigned char byte) {
    Block block;
    for (size_t i = 0; i < 16; ++i) block[i] = byte;
    return block;
  }
  // A bit for each of the sixteen places of `hits` that is not 0.
  static uint32_t bits_of(const Block& hits) {
#ifdef __SSE2__
    __m128i lanes;
    std::memcpy(&lanes, &hits, 16);
    return static_cast<uint32_t>(_mm_movemask_epi8(lanes));
#else
    uint32_t bits = 0;
    for (size_t i = 0; i < 16; ++i) bits |= static_cast<uint32_t>(hits[i] != 0) << i;
    return bits;
#endif
  }
  static Block holds(const unsigned char* text, const Letter& letter) {
    Block block;
    std::memcpy(&block, text + letter.at, 16);
    Block hits = (block | letter.tests[0].with) == letter.tests[0].equal;
    for (size_t k = 1; k < letter.tests.size(); ++k)
      hits |= (block | letter.tests[k].with) == letter.tests[k].equal;
    return hits;
  }
  // The places from `text` on (64 of them) where both letters stand; `One` when each
  // letter has one test, so that the tests stay in registers.
  template <bool One>
  static uint64_t places_of(const unsigned char* text, const Letter& first, const Letter& second) {
    uint64_t places = 0;
    for (size_t j = 0; j < 4; ++j) {
      const unsigned char* at = text + 16 * j;
      Block hits;
      if constexpr (One) {
        Block a, b;
        std::memcpy(&a, at + first.at, 16);
        std::memcpy(&b, at + second.at, 16);
        hits = ((a | first.tests[0].with) == first.tests[0].equal) &
               ((b | second.tests[0].with) == second.tests[0].equal);
      } else {
        hits = holds(at, first) & holds(at, second);
      }
      places |= uint64_t{bits_of(hits)} << (16 * j);
    }
    return places;
  }
  template <bool One, typename At>
  void each_place_in_blocks(const unsigned char* text, size_t size, const At& at) const;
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
  const size_t reach = std::max(first_.at, second_.at) + 64;  // read by a pass of places
  if (bytes.size() < reach) {
    for (size_t p = 0; p + m <= bytes.size();)
      p = matches_at(text, p) ? std::max(at(p), p + 1) : p + 1;
  } else if (first_.tests.size() == 1 && second_.tests.size() == 1) {
    each_place_in_blocks<true>(text, bytes.size(), at);
  } else {
    each_place_in_blocks<false>(text, bytes.size(), at);
  }
}

template <bool One, typename At>
void TextMatch::each_place_in_blocks(const unsigned char* text, size_t size, const At& at) const {
  const size_t last = size - pattern_.size();  // the last place the text can begin
  const size_t reach = std::max(first_.at, second_.at) + 64;
  // Passes over 64 places from `p` on; the last pass is moved back to end at the last byte,
  // its places before `p` passed over.
  for (size_t p = 0; p <= last;) {
    const size_t from = std::min(p, size - reach);
    uint64_t places = places_of<One>(text + from, first_, second_) & (~uint64_t{0} << (p - from));
    p = from + 64;
    while (places != 0) {
      const size_t place = from + static_cast<size_t>(__builtin_ctzll(places));
      if (place > last) break;
      places &= places - 1;
      if (!matches_at(text, place)) continue;
      const size_t on = std::max(at(place), place + 1);
      if (on >= from + 64) {
        p = on;
        break;
      }
      places &= ~uint64_t{0} << (on - from);
    }
  }
}

}  // namespace tool
