// The first look of find's search (tool/text_match.h): the places in a stretch of bytes
// where two of the text's letters stand as far apart as in the text, 64 places a pass, on
// the widest vectors the processor has. A place it gives may still not hold the text; a
// place it does not give cannot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tool {

class LetterScan {
 public:
  // A byte is a letter when `(byte | with) == equal` for one of the letter's tests: a
  // letter and its capital differ in one bit, so one test takes both.
  struct Test {
    unsigned char with, equal;
  };
  struct Letter {
    size_t at = 0;            // where it stands in the text
    std::vector<Test> tests;  // at least one
  };
  // `narrow` keeps to sixteen bytes a step on any processor (the wide scan's peer in tests).
  enum class Vectors { widest, narrow };
  LetterScan() = default;
  LetterScan(Letter first, Letter second, Vectors vectors = Vectors::widest);

  // The bytes a pass reads from its first place on.
  size_t reach() const { return reach_; }
  // The first pass from `from` on (from, from + 64, ..., each while its reach lies within
  // the `size` bytes of `text`) with a place where both letters stand, its places in
  // `places` (bit i for the pass's place i); with none, where the passes ended.
  size_t next(const unsigned char* text, size_t size, size_t from, uint64_t& places) const {
    return next_(*this, text, size, from, places);
  }

 private:
  struct Scan;  // the passes, one kind of vectors each
  Letter first_, second_;
  size_t reach_ = 64;
  using Next = size_t (*)(const LetterScan&, const unsigned char*, size_t, size_t, uint64_t&);
  Next next_ = nullptr;
};

}  // namespace tool
