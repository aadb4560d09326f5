#include "services/table/number_order.h"

#include <array>
#include <bit>
#include <utility>

#include "common/values.h"

namespace {

// The bits of a value as a number that orders as the values do: a positive value's with the
// sign bit set, a negative one's all turned over. VAL gives no negative zero and no NaN.
uint64_t ordered_bits(double value) {
  const auto bits = std::bit_cast<uint64_t>(value);
  return bits >> 63 ? ~bits : bits | uint64_t{1} << 63;
}

}  // namespace

std::vector<uint32_t> number_order(const DbfFile& table, int field) {
  const auto count = static_cast<size_t>(table.count());
  std::vector<uint64_t> keys(count), other_keys(count);
  std::vector<uint32_t> order(count), other_order(count);
  std::array<std::array<size_t, 256>, 8> counts{};
  // Each value is a record apart from the next, too far for the processor to guess: the
  // one a few records on is asked for ahead.
  constexpr size_t ahead = 8;
  for (size_t i = 0; i < count; ++i) {
    if (i + ahead < count)
      __builtin_prefetch(table.field_bytes(static_cast<long>(i + 1 + ahead), field).data());
    keys[i] = ordered_bits(val(table.field_bytes(static_cast<long>(i + 1), field)));
    order[i] = static_cast<uint32_t>(i + 1);
    for (size_t b = 0; b < 8; ++b) ++counts[b][keys[i] >> (8 * b) & 0xFF];
  }
  for (size_t b = 0; b < 8; ++b) {
    std::array<size_t, 256>& at = counts[b];
    if (count == 0 || at[keys[0] >> (8 * b) & 0xFF] == count) continue;  // shared by all
    size_t start = 0;
    for (size_t& c : at) start += std::exchange(c, start);
    for (size_t i = 0; i < count; ++i) {
      const size_t to = at[keys[i] >> (8 * b) & 0xFF]++;
      other_keys[to] = keys[i];
      other_order[to] = order[i];
    }
    keys.swap(other_keys);
    order.swap(other_order);
  }
  return order;
}
