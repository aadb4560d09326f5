#include "tool/shared/text_holders.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace tool {

constexpr size_t kInline = 32;

// 80 bytes: a slot is one look at memory (with the line beside it).
struct TextHolders::Slot {
  uint64_t hash = 0;
  uint32_t length = 0;
  uint32_t count = 0;  // 0: a free slot
  char text[kInline];
  uint32_t first[Holders::kKept];
};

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
  __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

void TextHolders::add(std::string_view text, uint64_t hash, long n) {
  if (text.size() > kInline) {
    long_texts_[std::string(text)].add(n);
    return;
  }
  // At most three slots in four taken: the probes stay short, the table small.
  if (4 * (used_ + 1) > 3 * slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    Slot& s = slots_[at];
    if (s.count == 0) {
      s.hash = hash;
      s.length = static_cast<uint32_t>(text.size());
      std::memcpy(s.text, text.data(), text.size());
      s.first[0] = static_cast<uint32_t>(n);
      s.count = 1;
      ++used_;
      return;
    }
    if (s.hash == hash && s.length == text.size() &&
        std::memcmp(s.text, text.data(), text.size()) == 0) {
      if (s.count < Holders::kKept) s.first[s.count] = static_cast<uint32_t>(n);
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
    std::copy(s.first, s.first + std::min<size_t>(s.count, Holders::kKept), holders.first.begin());
    out.emplace_back(std::string(s.text, s.length), holders);
  }
  for (const auto& [text, holders] : long_texts_)
    if (holders.count >= records) out.emplace_back(text, holders);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace tool
