#include "common/byte_scan.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;

uint64_t word_at(std::string_view text, size_t i) {
  uint64_t w = 0;
  std::memcpy(&w, text.data() + i, 8);
  return w;
}

// The high bit of each byte of `w` that is below a blank or is DEL.
uint64_t controls_in(uint64_t w) {
  const uint64_t del = w ^ (0x7F * kOnes);
  return (((w - 0x20 * kOnes) & ~w) | ((del - kOnes) & ~del)) & kHighs;
}

}  // namespace

size_t printable_ascii_prefix(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    const uint64_t w = word_at(text, i);
    if ((controls_in(w) | (w & kHighs)) != 0) break;
  }
  return i;
}

bool holds_control(std::string_view bytes) {
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8)
    if (controls_in(word_at(bytes, i)) != 0) return true;
  for (; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}
