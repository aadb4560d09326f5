#include "services/table/key_order.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

namespace {

// The first 32 bytes of a key as four numbers that order as the bytes do; only a key wider
// than that is compared on from the table when they are equal.
struct Keyed {
  std::array<uint64_t, 4> words;
  uint32_t recno;
};

uint64_t big_endian_word(const char* bytes, size_t available) {
  unsigned char b[8] = {};
  std::memcpy(b, bytes, std::min<size_t>(8, available));
  uint64_t word = 0;
  for (unsigned char c : b) word = word << 8 | c;
  return word;
}

constexpr size_t kMostThreads = 8;

// Runs task(0..n-1), task 0 on this thread and the others each on a thread of its own (or
// here, when no thread can be had). The first exception a task throws is thrown on once
// every task is done.
template <typename Task>
void run_tasks(size_t n, const Task& task) {
  std::vector<std::exception_ptr> thrown(n);
  auto guarded = [&](size_t i) {
    try {
      task(i);
    } catch (...) {
      thrown[i] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::vector<size_t> here = {0};
  for (size_t i = 1; i < n; ++i) {
    try {
      threads.emplace_back(guarded, i);
    } catch (const std::system_error&) {
      here.push_back(i);
    }
  }
  for (size_t i : here) guarded(i);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : thrown)
    if (e) std::rethrow_exception(e);
}

}  // namespace

std::vector<uint32_t> text_key_order(const DbfFile& table, int field, size_t slice_at_least) {
  const size_t count = static_cast<size_t>(table.count());
  const size_t width = static_cast<size_t>(table.field_spec(field).width);
  const bool longer = width > 32;
  auto less = [&](const Keyed& a, const Keyed& b) {
    for (size_t w = 0; w < 4; ++w)
      if (a.words[w] != b.words[w]) return a.words[w] < b.words[w];
    if (longer) {
      const int rest = table.field_bytes(a.recno, field)
                           .substr(32)
                           .compare(table.field_bytes(b.recno, field).substr(32));
      if (rest != 0) return rest < 0;
    }
    return a.recno < b.recno;
  };

  const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  const size_t slices = std::clamp<size_t>(count / std::max<size_t>(1, slice_at_least), 1,
                                           std::min(cores, kMostThreads));
  std::vector<size_t> bounds(slices + 1);
  for (size_t s = 0; s <= slices; ++s) bounds[s] = count * s / slices;

  // Left unset here: each thread writes its own slice, and the system gives the pages to
  // it as it does, rather than one thread zeroing them all first.
  const std::unique_ptr<Keyed[]> keyed_store(new Keyed[count]);
  Keyed* const keyed = keyed_store.get();
  run_tasks(slices, [&](size_t s) {
    const long first = static_cast<long>(bounds[s]) + 1, last = static_cast<long>(bounds[s + 1]);
    if (first > last) return;
    table.prefault(first, last);
    for (long n = first; n <= last; ++n) {
      // The record a few ahead is fetched while this one is read.
      if (n + 8 <= last) __builtin_prefetch(table.field_bytes(n + 8, field).data());
      const std::string_view key = table.field_bytes(n, field);
      Keyed& k = keyed[static_cast<size_t>(n - 1)];
      for (size_t w = 0; w < 4; ++w)
        k.words[w] =
            w * 8 < key.size() ? big_endian_word(key.data() + w * 8, key.size() - w * 8) : 0;
      k.recno = static_cast<uint32_t>(n);
    }
    std::sort(keyed + bounds[s], keyed + bounds[s + 1], less);
  });

  // The sorted slices merged straight into the record numbers, in parts of the order that
  // each thread writes alone: a part holds the keys from one splitter up to the next, the
  // splitters taken from the slices' own quantiles.
  std::vector<uint32_t> entries(count);
  std::vector<Keyed> splitters;
  for (size_t s = 0; s < slices; ++s)
    for (size_t q = 1; q < slices; ++q)
      splitters.push_back(keyed[bounds[s] + (bounds[s + 1] - bounds[s]) * q / slices]);
  std::sort(splitters.begin(), splitters.end(), less);
  // cut[p][s]: where part p begins in slice s.
  std::vector<std::vector<size_t>> cut(slices + 1, std::vector<size_t>(slices));
  for (size_t s = 0; s < slices; ++s) {
    cut[0][s] = bounds[s];
    cut[slices][s] = bounds[s + 1];
    for (size_t p = 1; p < slices; ++p) {
      const Keyed& splitter = splitters[p * splitters.size() / slices];
      cut[p][s] = static_cast<size_t>(
          std::lower_bound(keyed + cut[p - 1][s], keyed + bounds[s + 1], splitter, less) - keyed);
    }
  }
  run_tasks(slices, [&](size_t p) {
    std::vector<size_t> head = cut[p];
    const std::vector<size_t>& stop = cut[p + 1];
    size_t to = 0;
    for (size_t q = 0; q < p; ++q)
      for (size_t s = 0; s < slices; ++s) to += cut[q + 1][s] - cut[q][s];
    for (;;) {
      size_t best = slices;
      for (size_t s = 0; s < slices; ++s)
        if (head[s] < stop[s] && (best == slices || less(keyed[head[s]], keyed[head[best]])))
          best = s;
      if (best == slices) break;
      entries[to++] = keyed[head[best]++].recno;
    }
  });
  return entries;
}
