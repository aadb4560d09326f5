#include "services/table/key_order.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr size_t kPrefixBytes = 32;  // of a key held in numbers; the rest is read on a tie
constexpr size_t kMostThreads = 8;

// Memory the system maps a large page at a time where it can: a million keys take 40 MB,
// ten thousand faults of small pages otherwise. Throws std::bad_alloc.
template <typename T>
class Store {
 public:
  explicit Store(size_t count) : bytes_(std::max<size_t>(1, count) * sizeof(T)) {
    constexpr size_t kLarge = size_t{2} << 20;
    bytes_ = (bytes_ + kLarge - 1) / kLarge * kLarge;
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, bytes_, MADV_HUGEPAGE);
    data_ = static_cast<T*>(p);
  }
  ~Store() { ::munmap(data_, bytes_); }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  T* get() const { return data_; }

 private:
  size_t bytes_;
  T* data_ = nullptr;
};

uint64_t load_big_endian(const char* bytes) {
  uint64_t word = 0;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// Word w of a key `width` bytes wide: its bytes 8w to 8w + 7 as a number that orders as
// they do, zeros past the key's end. A word the key fills is one load; the last, partly
// filled one is the eight bytes that end with the key, shifted up, so that nothing outside
// the field is read.
uint64_t word_of(const char* key, size_t width, size_t w) {
  const size_t at = w * 8;
  if (at + 8 <= width) return load_big_endian(key + at);
  if (at >= width) return 0;
  if (width >= 8) return load_big_endian(key + width - 8) << (8 * (at + 8 - width));
  uint64_t word = 0;
  for (size_t i = 0; i < 8; ++i)
    word = word << 8 | (i < width ? static_cast<unsigned char>(key[i]) : 0);
  return word;
}

// A key in the sort: its first eight bytes and its record. The key's next 24 bytes wait in
// `Keys::rest` by record number, read only when the first eight are equal.
struct Item {
  uint64_t word;
  uint32_t recno;
  uint32_t unused;
};

struct Keys {
  const DbfFile& table;
  int field;
  size_t width;
  size_t rest_words;  // words 1.. of a key kept by record number (0 to 3)
  const uint64_t* rest;

  const uint64_t* rest_of(uint32_t recno) const {
    return rest + static_cast<size_t>(recno - 1) * rest_words;
  }
  void prefetch_rest(uint32_t recno) const {
    if (rest_words > 0) __builtin_prefetch(rest_of(recno));
  }
  // The order of two keys whose first eight bytes are equal: the next 24, then (a key
  // wider than 32 bytes) the rest from the table, then the record number.
  bool less_after_word(const Item& a, const Item& b) const {
    if (rest_words > 0) {
      const uint64_t* x = rest_of(a.recno);
      const uint64_t* y = rest_of(b.recno);
      for (size_t w = 0; w < rest_words; ++w)
        if (x[w] != y[w]) return x[w] < y[w];
    }
    if (width > kPrefixBytes) {
      const int tail = table.field_bytes(a.recno, field)
                           .substr(kPrefixBytes)
                           .compare(table.field_bytes(b.recno, field).substr(kPrefixBytes));
      if (tail != 0) return tail < 0;
    }
    return a.recno < b.recno;
  }
  bool less(const Item& a, const Item& b) const {
    if (a.word != b.word) return a.word < b.word;
    return less_after_word(a, b);
  }
};

// Sorts keys whose words before `level` are equal and whose `word` holds word level - 1,
// the one they share: by the words from `level` on, each loaded into `word` in turn for the
// keys still equal, then (a key wider than 32 bytes) by the rest from the table, then by
// record number. `word` is given back its shared value at the end.
void sort_equal_words(Item* items, size_t n, size_t level, const Keys& keys) {
  if (level > keys.rest_words) {
    if (keys.width > kPrefixBytes)
      std::sort(items, items + n,
                [&keys](const Item& a, const Item& b) { return keys.less_after_word(a, b); });
    return;
  }
  const uint64_t shared = items[0].word;
  constexpr size_t ahead = 8;
  for (size_t i = 0; i < n; ++i) {
    if (i + ahead < n) keys.prefetch_rest(items[i + ahead].recno);
    items[i].word = keys.rest_of(items[i].recno)[level - 1];
  }
  std::sort(items, items + n, [](const Item& a, const Item& b) {
    return a.word != b.word ? a.word < b.word : a.recno < b.recno;
  });
  for (size_t first = 0; first < n;) {
    size_t end = first + 1;
    while (end < n && items[end].word == items[first].word) ++end;
    if (end - first > 1) sort_equal_words(items + first, end - first, level + 1, keys);
    first = end;
  }
  for (size_t i = 0; i < n; ++i) items[i].word = shared;
}

// Sorts a run gathered in record order: by the first eight bytes a byte at a time from the
// lowest, each pass stable (a byte every key shares takes none), so that keys with equal
// first bytes stay in record order; then each set of those by the rest of the key.
// `scratch` holds n items.
void sort_run(Item* items, size_t n, Item* scratch, const Keys& keys) {
  std::array<std::array<uint32_t, 256>, 8> counts{};
  for (size_t i = 0; i < n; ++i)
    for (size_t b = 0; b < 8; ++b) ++counts[b][items[i].word >> (8 * b) & 0xFF];
  Item* from = items;
  Item* to = scratch;
  for (size_t b = 0; b < 8; ++b) {
    std::array<uint32_t, 256>& at = counts[b];
    if (n == 0 || at[from[0].word >> (8 * b) & 0xFF] == n) continue;
    uint32_t start = 0;
    for (uint32_t& c : at) start += std::exchange(c, start);
    for (size_t i = 0; i < n; ++i) to[at[from[i].word >> (8 * b) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != items) std::copy(from, from + n, items);
  if (keys.rest_words == 0 && keys.width <= 8) return;
  for (size_t first = 0; first < n;) {
    size_t end = first + 1;
    while (end < n && items[end].word == items[first].word) ++end;
    if (end - first > 1) sort_equal_words(items + first, end - first, 1, keys);
    first = end;
  }
}

// The least head of a few sorted runs, found again after each take with one comparison a
// level of a tree of the runs (a tournament that keeps the loser of each game).
class Tournament {
 public:
  Tournament(const Item* items, const std::vector<size_t>& head, const std::vector<size_t>& stop,
             const Keys& keys)
      : items_(items), head_(head), stop_(stop), keys_(keys) {
    while (leaves_ < head_.size()) leaves_ *= 2;
    head_.resize(leaves_, 0);
    stop_.resize(leaves_, 0);
    loser_.assign(leaves_, 0);
    // Each game's winner, from the leaves up; the loser stays at the game's node.
    std::vector<size_t> winner(2 * leaves_);
    for (size_t s = 0; s < leaves_; ++s) winner[leaves_ + s] = s;
    for (size_t node = leaves_; node-- > 1;) {
      const size_t a = winner[2 * node], b = winner[2 * node + 1];
      const bool a_wins = beats(a, b);
      winner[node] = a_wins ? a : b;
      loser_[node] = a_wins ? b : a;
    }
    winner_ = winner[1];
  }
  bool empty() const { return head_[winner_] == stop_[winner_]; }
  uint32_t take() {
    const uint32_t recno = items_[head_[winner_]++].recno;
    constexpr size_t ahead = 4;
    if (head_[winner_] + ahead < stop_[winner_])
      keys_.prefetch_rest(items_[head_[winner_] + ahead].recno);
    size_t current = winner_;
    for (size_t node = (winner_ + leaves_) / 2; node >= 1; node /= 2)
      if (beats(loser_[node], current)) std::swap(loser_[node], current);
    winner_ = current;
    return recno;
  }

 private:
  // A run's head before another's; a run taken whole comes after every other.
  bool beats(size_t a, size_t b) const {
    if (head_[a] == stop_[a]) return false;
    if (head_[b] == stop_[b]) return true;
    return keys_.less(items_[head_[a]], items_[head_[b]]);
  }
  const Item* items_;
  std::vector<size_t> head_, stop_;
  const Keys& keys_;
  size_t leaves_ = 1;
  std::vector<size_t> loser_;
  size_t winner_ = 0;
};

// Threads for the build: as many as can be had up to `wanted`, this one among them, each
// given its number and the number of them. Every one runs both steps, with a wait for all
// between them and `between` run once there; the first exception thrown is thrown on at the
// end, and the second step is left out after one.
class Crew {
 public:
  explicit Crew(size_t wanted) : wanted_(std::max<size_t>(1, wanted)) {}

  template <typename First, typename Between, typename Second>
  void run(const First& first, const Between& between, const Second& second) {
    std::atomic<size_t> size{0};
    std::atomic<bool> go{false};
    std::unique_ptr<std::barrier<>> meet;
    auto work = [&](size_t i) {
      go.wait(false);
      guarded([&] { first(i, size.load()); });
      meet->arrive_and_wait();
      if (i == 0) guarded([&] { between(size.load()); });
      meet->arrive_and_wait();
      if (!failed_) guarded([&] { second(i, size.load()); });
    };
    std::vector<std::thread> threads;
    threads.reserve(wanted_ - 1);
    for (size_t i = 1; i < wanted_; ++i) {
      try {
        threads.emplace_back(work, i);
      } catch (const std::system_error&) {
        break;
      }
    }
    size = threads.size() + 1;
    meet = std::make_unique<std::barrier<>>(static_cast<std::ptrdiff_t>(size.load()));
    go = true;
    go.notify_all();
    work(0);
    for (std::thread& t : threads) t.join();
    if (thrown_) std::rethrow_exception(thrown_);
  }

 private:
  template <typename Task>
  void guarded(const Task& task) {
    try {
      task();
    } catch (...) {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (!thrown_) thrown_ = std::current_exception();
      failed_ = true;
    }
  }
  size_t wanted_;
  std::mutex mutex_;
  std::exception_ptr thrown_;
  std::atomic<bool> failed_{false};
};

}  // namespace

std::vector<uint32_t> text_key_order(const DbfFile& table, int field, size_t slice_at_least,
                                     size_t run_most) {
  const size_t count = static_cast<size_t>(table.count());
  const size_t width = static_cast<size_t>(table.field_spec(field).width);
  const size_t rest_words = (std::min(width, kPrefixBytes) + 7) / 8 - (width > 0 ? 1 : 0);

  // Left unset here: each thread writes its own slice, and the system gives the pages to
  // it as it does, rather than one thread zeroing them all first.
  const Store<Item> item_store(count);
  const Store<uint64_t> rest_store(count * rest_words);
  Item* const items = item_store.get();
  uint64_t* const rest = rest_store.get();
  const Keys keys{table, field, width, rest_words, rest};
  std::vector<uint32_t> entries(count);

  const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  const size_t wanted = std::clamp<size_t>(count / std::max<size_t>(1, slice_at_least), 1,
                                           std::min(cores, kMostThreads));
  // The records are gathered and sorted in runs small enough for the processor's cache,
  // and the sorted runs merged in parts of the order; each thread takes the next run or
  // part not taken yet, so that one slowed by other work on the machine holds up no other.
  const size_t run_size = std::max<size_t>(1, run_most);
  const size_t run_count = (count + run_size - 1) / run_size;
  const auto run_start = [&](size_t r) { return std::min(count, r * run_size); };
  std::atomic<size_t> next_run{0}, next_part{0};
  size_t parts = 1;
  // cut[p][r]: where part p of the order begins in run r; part p goes to entries from
  // part_start[p] on.
  std::vector<std::vector<size_t>> cut;
  std::vector<size_t> part_start;

  Crew(wanted).run(
      // The records' pages are left to come in a fault at a time, each bringing its
      // neighbours: asking for them all at once makes the threads wait on each other in
      // the system.
      [&](size_t, size_t) {
        std::unique_ptr<Item[]> scratch;
        for (size_t r; (r = next_run++) < run_count;) {
          const size_t low = run_start(r), high = run_start(r + 1);
          const long first = static_cast<long>(low) + 1, last = static_cast<long>(high);
          constexpr long ahead = 16;
          for (long n = first; n <= last; ++n) {
            // The record a few ahead is fetched while this one is read.
            if (n + ahead <= last) {
              const char* next = table.field_bytes(n + ahead, field).data();
              __builtin_prefetch(next);
              __builtin_prefetch(next + width - 1);
            }
            const char* key = table.field_bytes(n, field).data();
            Item& item = items[n - 1];
            item.word = word_of(key, width, 0);
            item.recno = static_cast<uint32_t>(n);
            item.unused = 0;
            uint64_t* r_words = rest + (n - 1) * rest_words;
            for (size_t w = 0; w < rest_words; ++w) r_words[w] = word_of(key, width, w + 1);
          }
          if (!scratch) scratch.reset(new Item[std::min(run_size, count)]);
          sort_run(items + low, high - low, scratch.get(), keys);
        }
      },
      // A part holds the keys from one splitter up to the next, the splitters taken from
      // the runs' own quantiles.
      [&](size_t threads) {
        const auto less = [&keys](const Item& a, const Item& b) { return keys.less(a, b); };
        parts = threads > 1 ? 4 * threads : 1;
        std::vector<Item> splitters;
        for (size_t r = 0; r < run_count; ++r)
          for (size_t q = 1; q < parts; ++q)
            splitters.push_back(
                items[run_start(r) + (run_start(r + 1) - run_start(r)) * q / parts]);
        std::sort(splitters.begin(), splitters.end(), less);
        cut.assign(parts + 1, std::vector<size_t>(run_count));
        for (size_t r = 0; r < run_count; ++r) {
          cut[0][r] = run_start(r);
          cut[parts][r] = run_start(r + 1);
          for (size_t p = 1; p < parts; ++p) {
            const Item& splitter = splitters[p * splitters.size() / parts];
            cut[p][r] = static_cast<size_t>(
                std::lower_bound(items + cut[p - 1][r], items + run_start(r + 1), splitter, less) -
                items);
          }
        }
        part_start.assign(parts + 1, 0);
        for (size_t p = 0; p < parts; ++p) {
          part_start[p + 1] = part_start[p];
          for (size_t r = 0; r < run_count; ++r) part_start[p + 1] += cut[p + 1][r] - cut[p][r];
        }
      },
      [&](size_t, size_t) {
        for (size_t p; (p = next_part++) < parts;) {
          Tournament merged(items, cut[p], cut[p + 1], keys);
          for (size_t to = part_start[p]; !merged.empty();) entries[to++] = merged.take();
        }
      });
  return entries;
}
