// Finding a text in a table's fields ignoring case and accents, on the code page bytes
// as they stand: each byte of the code page folds to a letter (small, without its accent:
// "É" and "e" are one), or to two for the letters written as two ("ß" as "ss", "æ" as
// "ae", "œ" as "oe", and their capitals); the text sought is put in the code page as typed
// text is (look-alikes for what it lacks) and folded the same way, and a field matches
// when its folded bytes hold the folded text. Such a text is sought in each of its forms
// in bytes ("strasse" also as "straße", "s" also as "ß" whose half it may be).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tool/shared/letter_scan.h"
#include "tool/shared/text_codec.h"

namespace tool {

// One character folded: small, its accent taken away (the locale's transliteration to a
// plain letter). "ß", "æ" and "œ" (and their capitals) give themselves, small.
char32_t fold(char32_t c);
// The two letters a folded character is written as ("ss" for "ß", "ae", "oe"), else "".
std::u32string_view two_letters(char32_t folded);
// UTF-8 text folded, character by character, "ß" as "ss" (invalid bytes are kept as they
// are).
std::u32string fold_utf8(std::string_view text);

class TextMatch {
 public:
  // Throws ToolError (bad usage) for a text of more forms than are sought.
  TextMatch(const TextCodec& code_page, std::string_view text);
  // True when `bytes` (code page bytes) hold the text. An empty text is in every field.
  bool in(std::string_view bytes) const;
  // The length of the text in bytes of the code page, in its longest form.
  size_t size() const { return pattern_.size(); }
  // Calls `at(p, size)` (or `at(p)`) for each place p in `bytes` where the text begins,
  // from the first on, with the bytes it takes there (its shortest form at p); `at`
  // returns where to look on from (past p). For a text of at least one byte.
  template <typename At>
  void each_place(std::string_view bytes, const At& at) const;

  // The most forms a text is sought in.
  static constexpr size_t kMostForms = 256;

 private:
  TextMatch() = default;
  // Sets the search up for one form, in bytes of the code page.
  void set_up(std::string_view form, size_t classes);
  template <typename At>
  static size_t call(const At& at, size_t place, size_t size) {
    if constexpr (std::is_invocable_v<const At&, size_t, size_t>)
      return at(place, size);
    else
      return at(place);
  }
  template <typename At>
  void one_form_places(std::string_view bytes, const At& at) const;
  std::vector<TextMatch> others_;      // the text's other forms, each searched on its own
  std::array<uint16_t, 256> class_{};  // the folded letter of each byte, as a small number
  std::vector<uint16_t> pattern_;      // the text, as such numbers
  std::array<uint8_t, 257> shift_{};   // how far a window moves on its last byte's class
  bool impossible_ = false;            // a letter of the text is no byte's
  // Places are first sought as two letters of the text that few bytes fold to (the same one
  // for a text of one).
  LetterScan scan_;
  bool matches_at(const unsigned char* text, size_t at) const {
    for (size_t i = 0; i < pattern_.size(); ++i)
      if (class_[text[at + i]] != pattern_[i]) return false;
    return true;
  }
};

template <typename At>
void TextMatch::each_place(std::string_view bytes, const At& at) const {
  const size_t m = pattern_.size();
  if (others_.empty()) return one_form_places(bytes, [&](size_t p) { return call(at, p, m); });
  // Every form's places, each place once with its shortest form, in order.
  std::vector<std::pair<size_t, size_t>> places;
  const auto take = [&](const TextMatch& form) {
    form.one_form_places(bytes, [&](size_t p) {
      places.emplace_back(p, form.size());
      return p + 1;
    });
  };
  take(*this);
  for (const TextMatch& form : others_) take(form);
  std::sort(places.begin(), places.end());
  size_t on = 0;
  for (const auto& [p, size] : places)
    if (p >= on) on = std::max(call(at, p, size), p + 1);
}

template <typename At>
void TextMatch::one_form_places(std::string_view bytes, const At& at) const {
  const size_t m = pattern_.size();
  if (impossible_ || m == 0 || bytes.size() < m) return;
  const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size(), last = size - m;  // the last place the text can begin
  const size_t reach = scan_.reach();
  if (size < reach) {
    for (size_t p = 0; p <= last;) p = matches_at(text, p) ? std::max(at(p), p + 1) : p + 1;
    return;
  }
  for (size_t p = 0; p <= last;) {
    uint64_t places = 0;
    size_t from = p;
    if (p + reach <= size) {
      from = scan_.next(text, size, p, places);
      if (places == 0) {
        p = from;
        continue;
      }
    } else {
      // The last pass is moved back to end at the last byte, its places before `p` passed
      // over.
      from = size - reach;
      scan_.next(text, size, from, places);
      places &= ~uint64_t{0} << (p - from);
    }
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
