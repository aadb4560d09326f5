#include "tool/shared/records.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>

#include "tool/shared/tool.h"

namespace tool {

bool is_numeric(const FieldSpec& spec) { return spec.type == 'N' || spec.type == 'F'; }

StoredNumber stored_number(std::string_view bytes) {
  StoredNumber n;
  n.text = trim(bytes);
  n.blank = n.text.empty();
  if (n.blank) return n;
  double value = 0;
  const char* end = n.text.data() + n.text.size();
  const char* from = n.text.data() + (n.text.front() == '+' ? 1 : 0);
  const auto result = std::from_chars(from, end, value);
  n.valid = result.ec == std::errc() && result.ptr == end;
  return n;
}

void field_text(const Table& table, int field, const TextCodec& code_page, std::string& out) {
  field_text_of(table, table.recno(), field, code_page, out);
}

void field_text_of(const Table& table, long recno, int field, const TextCodec& code_page,
                   std::string& out) {
  const std::string_view bytes = table.bytes_of(recno, field);
  if (table.field_spec(field).type == 'C')
    code_page.decode(trim_right(bytes), out);
  else
    code_page.decode(trim(bytes), out);
}

std::vector<long> record_order(Table& table, Order order, bool with_deleted) {
  std::vector<long> records;
  records.reserve(static_cast<size_t>(table.reccount()));
  for (long n = 1; n <= table.reccount(); ++n) {
    table.go_to(n);
    if (with_deleted || !table.deleted()) records.push_back(n);
  }
  if (order == Order::record) return records;
  const int key = table.field(order == Order::title ? "TITLE" : "TNUM");
  if (order == Order::title) {
    std::vector<std::string_view> keys(static_cast<size_t>(table.reccount()) + 1);
    for (long n : records) {
      table.go_to(n);
      keys[static_cast<size_t>(n)] = table.bytes(key);
    }
    std::stable_sort(records.begin(), records.end(), [&](long a, long b) {
      return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)];
    });
  } else {
    std::vector<double> keys(static_cast<size_t>(table.reccount()) + 1);
    for (long n : records) {
      table.go_to(n);
      keys[static_cast<size_t>(n)] = table.number(key);
    }
    std::stable_sort(records.begin(), records.end(), [&](long a, long b) {
      return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)];
    });
  }
  return records;
}

void write_in_blocks(const std::vector<long>& records, const std::string& what,
                     const std::function<void(long recno, std::string& out)>& format,
                     const std::function<void(std::string_view block)>& write) {
  constexpr size_t kBlock = 4096;  // records a thread formats at a time
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::string> blocks(threads);
  Progress progress(what, static_cast<long>(records.size()));
  for (size_t from = 0; from < records.size(); from += kBlock * threads) {
    std::vector<std::thread> workers;
    for (size_t b = 0; b < threads; ++b) {
      const size_t first = from + b * kBlock;
      if (first >= records.size()) break;
      const size_t last = std::min(records.size(), first + kBlock);
      workers.emplace_back([&, b, first, last] {
        blocks[b].clear();
        for (size_t i = first; i < last; ++i) format(records[i], blocks[b]);
      });
    }
    for (size_t b = 0; b < workers.size(); ++b) {
      workers[b].join();
      write(blocks[b]);
    }
    progress.step(static_cast<long>(std::min(records.size(), from + kBlock * threads)) & ~0x3FFFL);
  }
}

namespace {
double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Progress::Progress(std::string what, long total)
    : what_(std::move(what)), total_(total), wanted_(progress_wanted()), start_(seconds_now()) {}

Progress::~Progress() {
  if (shown_ && total_ > 0)
    std::fprintf(stderr, "\r%s: %ld of %ld\n", what_.c_str(), total_, total_);
  if (shown_ && total_ <= 0) std::fprintf(stderr, "\n");
}

void Progress::step(long done) {
  if (!wanted_ || (done & 0x3FFF) != 0) return;
  const double now = seconds_now();
  if (now - start_ < 1 || now - last_ < 0.2) return;
  last_ = now;
  shown_ = true;
  if (total_ > 0)
    std::fprintf(stderr, "\r%s: %ld of %ld", what_.c_str(), done, total_);
  else
    std::fprintf(stderr, "\r%s: %ld", what_.c_str(), done);
}

}  // namespace tool
