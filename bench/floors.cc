#include "floors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps a result alive so that the loops that make it are not optimised away.
volatile uint64_t sink;

struct Layout {
  size_t count = 0, header = 0, record = 0;
  size_t title = 0;
  std::vector<size_t> songs;
};

uint32_t little(const unsigned char* p, int size) {
  uint32_t v = 0;
  for (int i = size; i-- > 0;) v = v << 8 | p[i];
  return v;
}

Layout layout_of(const unsigned char* file, size_t size) {
  Layout l;
  if (size < 33) throw std::runtime_error("not a table");
  l.count = little(file + 4, 4);
  l.header = little(file + 8, 2);
  l.record = little(file + 10, 2);
  size_t offset = 1;
  for (size_t at = 32; at + 32 <= l.header && file[at] != 0x0D; at += 32) {
    const std::string name(reinterpret_cast<const char*>(file + at));
    if (name == "TITLE") l.title = offset;
    if (name.rfind("SS", 0) == 0) l.songs.push_back(offset);
    offset += file[at + 16];
  }
  if (l.songs.size() != 20 || l.header + l.count * l.record > size)
    throw std::runtime_error("not a tape table");
  return l;
}

class Mapping {
 public:
  explicit Mapping(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    struct stat st;
    ::fstat(fd, &st);
    size_ = static_cast<size_t>(st.st_size);
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) throw std::runtime_error("cannot map " + path);
    data_ = static_cast<const unsigned char*>(p);
  }
  ~Mapping() { ::munmap(const_cast<unsigned char*>(data_), size_); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

double read_floor(const std::string& path, double& cpu) {
  // The thread's own clock: the read's CPU time to the nanosecond, as the kernel counts it.
  struct timespec before = {}, after = {};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  // On a page of its own: the system copies into a buffer that starts 16 bytes into a
  // cache line several times slower, and where the allocator puts one is luck.
  constexpr size_t kPiece = 1 << 20;
  const std::unique_ptr<unsigned char, decltype(&std::free)> buffer(
      static_cast<unsigned char*>(std::aligned_alloc(4096, kPiece)), &std::free);
  if (!buffer) throw std::runtime_error("no memory for the read");
  uint64_t sum = 0;
  for (ssize_t n; (n = ::read(fd, buffer.get(), kPiece)) > 0;)
    for (ssize_t i = 0; i < n; i += 4096) sum += buffer.get()[static_cast<size_t>(i)];
  ::close(fd);
  sink = sum;
  const double seconds = since(start);
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
  cpu = static_cast<double>(after.tv_sec - before.tv_sec) +
        static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e9;
  return seconds;
}

double sort_floor(const std::string& path) {
  const auto start = Clock::now();
  Mapping m(path);
  const Layout l = layout_of(m.data(), m.size());
  std::vector<std::pair<std::string_view, uint32_t>> keys;
  keys.reserve(l.count);
  for (size_t n = 0; n < l.count; ++n) {
    const char* at = reinterpret_cast<const char*>(m.data() + l.header + n * l.record + l.title);
    keys.emplace_back(std::string_view(at, 30), static_cast<uint32_t>(n + 1));
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  sink = keys.empty() ? 0 : keys.front().second;
  return since(start);
}

double song_floor(const std::string& path, std::string_view song) {
  std::string value(song.substr(0, 30));
  value.resize(30, ' ');
  const auto start = Clock::now();
  Mapping m(path);
  const Layout l = layout_of(m.data(), m.size());
  uint64_t found = 0;
  for (size_t n = 0; n < l.count; ++n) {
    const unsigned char* record = m.data() + l.header + n * l.record;
    for (size_t off : l.songs) found += std::memcmp(record + off, value.data(), 30) == 0;
  }
  sink = found;
  return since(start);
}

double copy_floor(const std::string& path) {
  const std::string copy = path + ".floor-copy";
  const auto start = Clock::now();
  const int in = ::open(path.c_str(), O_RDONLY);
  const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) throw std::runtime_error("cannot copy " + path);
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (ssize_t n; ok && (n = ::read(in, buffer.data(), buffer.size())) > 0;)
    ok = ::write(out, buffer.data(), static_cast<size_t>(n)) == n;
  ok = ok && ::fsync(out) == 0;
  ::close(in);
  ::close(out);
  const double seconds = since(start);
  ::unlink(copy.c_str());
  if (!ok) throw std::runtime_error("cannot write " + copy);
  return seconds;
}

}  // namespace

double write_floor(const std::string& text, const std::string& to) {
  const int in = ::open(text.c_str(), O_RDONLY);
  if (in < 0) throw std::runtime_error("cannot open " + text);
  std::vector<char> bytes;
  std::vector<char> piece(1 << 20);
  for (ssize_t n; (n = ::read(in, piece.data(), piece.size())) > 0;)
    bytes.insert(bytes.end(), piece.data(), piece.data() + n);
  ::close(in);
  const auto start = Clock::now();
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = out >= 0;
  for (size_t at = 0; ok && at < bytes.size(); at += piece.size()) {
    const size_t n = std::min(piece.size(), bytes.size() - at);
    ok = ::write(out, bytes.data() + at, n) == static_cast<ssize_t>(n);
  }
  ok = ok && ::fsync(out) == 0;
  ok = out >= 0 && ::close(out) == 0 && ok;
  const double seconds = since(start);
  ::unlink(to.c_str());
  if (!ok) throw std::runtime_error("cannot write " + to);
  return seconds;
}

Floors measure_floors(const std::string& table, std::string_view song) {
  Floors f;
  f.read = read_floor(table, f.read_cpu);
  f.sort = sort_floor(table);
  f.song_pass = song_floor(table, song);
  f.copy_sync = copy_floor(table);
  return f;
}

}  // namespace bench
