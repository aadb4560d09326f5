// The proof that an index needs no sort: its entries are what a build would make of the
// records as they stand. A build sorts by (key, record number), an order in which no two
// records are equal, so exactly one arrangement of the records is sorted: entries that
// name as many records as the table has, each within it, and stand strictly ascending by
// (key, record number) are that arrangement. The check reads every key once more, in the
// index's order, and compares neighbours: a pass over the keys in place of a sort. The
// keys lie a record apart in the file, in no order the processor can guess, so the pass
// is cut into slices that a few threads check at once, each fetching the keys a few places
// on ahead of their reading.
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "common/values.h"
#include "services/table/index_file.h"

namespace {

constexpr size_t kSliceAtLeast = 16384;
constexpr size_t kMostThreads = 16;
constexpr size_t kAhead = 48;

}  // namespace

bool RecordIndex::holds_build_of(const DbfFile& table) const {
  const size_t count = static_cast<size_t>(table.count());
  if (entries_.size() != count) return false;
  if (count == 0) return true;
  const auto within = [&](uint32_t n) { return n >= 1 && n <= count; };
  const auto key = [&](uint32_t n) { return table.field_bytes(n, field_); };
  // Whether record a's key and then b's stand in build order.
  const auto ascending = [&](uint32_t a, uint32_t b) {
    int order = 0;
    if (numeric()) {
      const double x = val(key(a)), y = val(key(b));
      order = x < y ? -1 : (y < x ? 1 : 0);
    } else {
      order = key(a).compare(key(b));
    }
    return order < 0 || (order == 0 && a < b);
  };
  const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  const size_t slices = std::clamp<size_t>(count / kSliceAtLeast, 1, std::min(cores, kMostThreads));
  std::atomic<bool> holds{true};
  // Entries [from, to): each within the table and after the one before it.
  const auto check = [&](size_t s) {
    const size_t from = count * s / slices, to = count * (s + 1) / slices;
    if (from >= to) return;
    if (!within(entries_[from])) return holds.store(false, std::memory_order_relaxed);
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) {
      if ((i & 4095) == 0 && !holds.load(std::memory_order_relaxed)) return;
      if (i + kAhead < to && within(entries_[i + kAhead]))
        __builtin_prefetch(key(entries_[i + kAhead]).data());
      if (!within(entries_[i]) || !ascending(entries_[i - 1], entries_[i]))
        return holds.store(false, std::memory_order_relaxed);
    }
  };
  std::vector<std::thread> threads;
  std::vector<size_t> here = {0};
  for (size_t s = 1; s < slices; ++s) {
    try {
      threads.emplace_back(check, s);
    } catch (const std::system_error&) {
      here.push_back(s);  // no thread to be had: checked on this one
    }
  }
  for (const size_t s : here) check(s);
  for (std::thread& t : threads) t.join();
  return holds.load();
}
