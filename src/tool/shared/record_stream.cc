#include "tool/shared/record_stream.h"

#include <algorithm>
#include <vector>

namespace tool {

namespace {
constexpr uint64_t kBlock = uint64_t{1} << 20;
}

int for_each_record(FileSystem& fs, int fd, uint64_t header_length, uint64_t record_length,
                    uint64_t first, uint64_t last,
                    const std::function<bool(uint64_t n, std::string_view record)>& each) {
  if (record_length == 0 || first > last) return 0;
  const uint64_t per_block = std::max<uint64_t>(1, kBlock / record_length);
  std::vector<char> block(per_block * record_length);
  for (uint64_t n = first; n <= last;) {
    const uint64_t count = std::min(per_block, last - n + 1);
    const off_t at = static_cast<off_t>(header_length + (n - 1) * record_length);
    if (const int err = read_at(fs, fd, block.data(), count * record_length, at); err != 0)
      return err;
    for (uint64_t i = 0; i < count; ++i, ++n)
      if (!each(n, std::string_view(block.data() + i * record_length, record_length))) return 0;
  }
  return 0;
}

int copy_bytes(FileSystem& fs, int in, off_t from, int out, off_t to, uint64_t size) {
  std::vector<char> block(kBlock);
  for (uint64_t done = 0; done < size;) {
    const uint64_t n = std::min<uint64_t>(kBlock, size - done);
    const off_t offset = static_cast<off_t>(done);
    if (const int err = read_at(fs, in, block.data(), n, from + offset); err != 0) return err;
    if (const int err = write_at(fs, out, block.data(), n, to + offset); err != 0) return err;
    done += n;
  }
  return 0;
}

}  // namespace tool
