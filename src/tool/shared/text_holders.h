// The records that hold each of many texts (check's titles on more than one tape): how many
// and the first eight, by record number as they are added. A text of at most 32 bytes is
// kept in one slot of an open table, found by its hash, so that a record's look costs one
// place in memory (the first holders of a text held more than once beside the table);
// longer ones go to a table of strings.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tool {

// The records a text is on: how many, and the first few.
struct Holders {
  static constexpr size_t kKept = 8;
  uint64_t count = 0;
  std::array<long, kKept> first{};
  size_t kept() const { return count < kKept ? static_cast<size_t>(count) : kKept; }
  void add(long n) {
    if (count < kKept) first[count] = n;
    ++count;
  }
};

class TextHolders {
 public:
  TextHolders();
  ~TextHolders();
  TextHolders(const TextHolders&) = delete;
  TextHolders& operator=(const TextHolders&) = delete;

  static uint64_t hash_of(std::string_view text);
  // Record n (1 to 2^32 - 1) holds `text` (whose hash_of is `hash`); records are added in
  // ascending order.
  void add(std::string_view text, uint64_t hash, long n);
  void add(std::string_view text, long n) { add(text, hash_of(text), n); }
  // Asks the processor for the place a text of this hash is looked for, ahead of its add.
  void prefetch(uint64_t hash) const;
  // Every text held by at least `records` records, in byte order, with its holders.
  std::vector<std::pair<std::string, Holders>> held_by(uint64_t records) const;
  std::vector<std::pair<std::string, Holders>> shared() const { return held_by(2); }

 public:
  struct Slot;

 private:
  void grow();
  std::vector<Slot> slots_;  // a power of two of them
  size_t used_ = 0;
  std::vector<std::array<uint32_t, Holders::kKept>> firsts_;  // of the texts held more than once
  std::unordered_map<std::string, Holders> long_texts_;
};

}  // namespace tool
