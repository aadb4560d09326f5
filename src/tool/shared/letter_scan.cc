#include "tool/shared/letter_scan.h"

#include <algorithm>
#include <cstring>
#include <utility>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tool {

struct LetterScan::Scan {
  // Sixteen bytes a step: SSE2 on x86-64, the compiler's plain vectors elsewhere.
  using Block = unsigned char __attribute__((vector_size(16)));
  static Block spread(unsigned char byte) {
    Block block;
    for (size_t i = 0; i < 16; ++i) block[i] = byte;
    return block;
  }
  static Block load(const unsigned char* at) {
    Block block;
    std::memcpy(&block, at, 16);
    return block;
  }
  static Block holds(const unsigned char* at, const std::vector<Test>& tests) {
    const Block block = load(at);
    Block hits = (block | spread(tests[0].with)) == spread(tests[0].equal);
    for (size_t k = 1; k < tests.size(); ++k)
      hits |= (block | spread(tests[k].with)) == spread(tests[k].equal);
    return hits;
  }
  // A bit for each of the sixteen bytes of `hits` that is not 0.
  static uint64_t bits(const Block& hits) {
#if defined(__x86_64__)
    __m128i lanes;
    std::memcpy(&lanes, &hits, 16);
    return static_cast<uint32_t>(_mm_movemask_epi8(lanes));
#else
    uint64_t bits = 0;
    for (size_t i = 0; i < 16; ++i) bits |= uint64_t{hits[i] != 0} << i;
    return bits;
#endif
  }
  // `One` when each letter has one test, which then stays in a register.
  template <bool One>
  static size_t narrow(const LetterScan& scan, const unsigned char* text, size_t size, size_t from,
                       uint64_t& places) {
    const Letter &a = scan.first_, &b = scan.second_;
    const Block a_with = spread(a.tests[0].with), a_equal = spread(a.tests[0].equal);
    const Block b_with = spread(b.tests[0].with), b_equal = spread(b.tests[0].equal);
    size_t p = from;
    for (; p + scan.reach_ <= size; p += 64) {
      Block hits[4];
      for (size_t j = 0; j < 4; ++j) {
        const unsigned char* at = text + p + 16 * j;
        if constexpr (One)
          hits[j] =
              ((load(at + a.at) | a_with) == a_equal) & ((load(at + b.at) | b_with) == b_equal);
        else
          hits[j] = holds(at + a.at, a.tests) & holds(at + b.at, b.tests);
      }
      // Most passes have no place: one look at the four blocks says so.
      if (bits(hits[0] | hits[1] | hits[2] | hits[3]) == 0) continue;
      places = bits(hits[0]) | bits(hits[1]) << 16 | bits(hits[2]) << 32 | bits(hits[3]) << 48;
      return p;
    }
    places = 0;
    return p;
  }

#if defined(__x86_64__)
  // Thirty-two bytes a step, on a processor with AVX2.
  __attribute__((target("avx2"))) static __m256i wide_load(const unsigned char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  __attribute__((target("avx2"))) static __m256i wide_holds(const unsigned char* at,
                                                            const std::vector<Test>& tests) {
    const __m256i block = wide_load(at);
    __m256i hits = _mm256_setzero_si256();
    for (const Test& test : tests)
      hits = _mm256_or_si256(
          hits,
          _mm256_cmpeq_epi8(_mm256_or_si256(block, _mm256_set1_epi8(static_cast<char>(test.with))),
                            _mm256_set1_epi8(static_cast<char>(test.equal))));
    return hits;
  }
  template <bool One>
  __attribute__((target("avx2"))) static size_t wide(const LetterScan& scan,
                                                     const unsigned char* text, size_t size,
                                                     size_t from, uint64_t& places) {
    const Letter &a = scan.first_, &b = scan.second_;
    const __m256i a_with = _mm256_set1_epi8(static_cast<char>(a.tests[0].with));
    const __m256i a_equal = _mm256_set1_epi8(static_cast<char>(a.tests[0].equal));
    const __m256i b_with = _mm256_set1_epi8(static_cast<char>(b.tests[0].with));
    const __m256i b_equal = _mm256_set1_epi8(static_cast<char>(b.tests[0].equal));
    size_t p = from;
    for (; p + scan.reach_ <= size; p += 64) {
      __m256i hits[2];
      for (size_t j = 0; j < 2; ++j) {
        const unsigned char* at = text + p + 32 * j;
        if constexpr (One)
          hits[j] = _mm256_and_si256(
              _mm256_cmpeq_epi8(_mm256_or_si256(wide_load(at + a.at), a_with), a_equal),
              _mm256_cmpeq_epi8(_mm256_or_si256(wide_load(at + b.at), b_with), b_equal));
        else
          hits[j] =
              _mm256_and_si256(wide_holds(at + a.at, a.tests), wide_holds(at + b.at, b.tests));
      }
      const uint64_t found = static_cast<uint32_t>(_mm256_movemask_epi8(hits[0])) |
                             uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hits[1]))} << 32;
      if (found == 0) continue;
      places = found;
      return p;
    }
    places = 0;
    return p;
  }
#endif
};

LetterScan::LetterScan(Letter first, Letter second, Vectors vectors)
    : first_(std::move(first)),
      second_(std::move(second)),
      reach_(std::max(first_.at, second_.at) + 64) {
  const bool one = first_.tests.size() == 1 && second_.tests.size() == 1;
  next_ = one ? &Scan::narrow<true> : &Scan::narrow<false>;
#if defined(__x86_64__)
  if (vectors == Vectors::widest && __builtin_cpu_supports("avx2"))
    next_ = one ? &Scan::wide<true> : &Scan::wide<false>;
#else
  (void)vectors;
#endif
}

}  // namespace tool
