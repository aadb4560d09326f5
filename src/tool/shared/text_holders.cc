#include "tool/shared/text_holders.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace tool {

constexpr size_t kInline = 32;

// 48 bytes, so that a table of a million titles stays small: a text held once keeps its
// record in the slot, one held more often the place of its first records in `firsts_`.
struct TextHolders::Slot {
  uint32_t hash = 0;    // the hash's low half
  uint32_t count = 0;   // 0: a free slot
  uint32_t record = 0;  // count 1: the record; more: the place of its records in firsts_
  uint8_t length = 0;
  char text[kInline];
};
static_assert(sizeof(TextHolders::Slot) <= 48);

TextHolders::TextHolders() : slots_(1024) {}
TextHolders::~TextHolders() = default;

void TextHolders::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (Slot& s : old) {
    if (s.count == 0) continue;
    size_t at = s.hash & mask;
    while (slots_[at].count != 0) at = (at + 1) & mask;
    slots_[at] = s;
  }
}

uint64_t TextHolders::hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }

void TextHolders::prefetch(uint64_t hash) const {
  __builtin_prefetch(&slots_[static_cast<uint32_t>(hash) & (slots_.size() - 1)]);
}

void TextHolders::add(std::string_view text, uint64_t hash, long n) {
  if (text.size() > kInline) {
    long_texts_[std::string(text)].add(n);
    return;
  }
  // At most three slots in four taken: the probes stay short, the table small.
  if (4 * (used_ + 1) > 3 * slots_.size()) grow();
  const uint32_t low = static_cast<uint32_t>(hash);
  const size_t mask = slots_.size() - 1;
  for (size_t at = low & mask;; at = (at + 1) & mask) {
    Slot& s = slots_[at];
    if (s.count == 0) {
      s.hash = low;
      s.length = static_cast<uint8_t>(text.size());
      std::memcpy(s.text, text.data(), text.size());
      s.record = static_cast<uint32_t>(n);
      s.count = 1;
      ++used_;
      return;
    }
    if (s.hash == low && s.length == text.size() &&
        std::memcmp(s.text, text.data(), text.size()) == 0) {
      if (s.count == 1) {
        firsts_.push_back({s.record});
        s.record = static_cast<uint32_t>(firsts_.size() - 1);
      }
      if (s.count < Holders::kKept) firsts_[s.record][s.count] = static_cast<uint32_t>(n);
      if (s.count < UINT32_MAX) ++s.count;
      return;
    }
  }
}

std::vector<std::pair<std::string, Holders>> TextHolders::held_by(uint64_t records) const {
  std::vector<std::pair<std::string, Holders>> out;
  for (const Slot& s : slots_) {
    if (s.count == 0 || s.count < records) continue;
    Holders holders;
    holders.count = s.count;
    if (s.count == 1) {
      holders.first[0] = s.record;
    } else {
      const auto& first = firsts_[s.record];
      std::copy(first.begin(), first.begin() + std::min<size_t>(s.count, Holders::kKept),
                holders.first.begin());
    }
    out.emplace_back(std::string(s.text, s.length), holders);
  }
  for (const auto& [text, holders] : long_texts_)
    if (holders.count >= records) out.emplace_back(text, holders);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace tool
