// A table file read front to back in blocks of whole records, so that a pass over a
// table of any size holds one block in memory (about a megabyte), never the table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "services/dos/file_system.h"

namespace tool {

// Calls `each(n, record)` for records first..last (numbered from 1) of a file laid out
// with `header_length` and `record_length`, in order; `each` returns false to stop.
// Returns 0, or errno when a read fails (a file shorter than that gives EIO).
int for_each_record(FileSystem& fs, int fd, uint64_t header_length, uint64_t record_length,
                    uint64_t first, uint64_t last,
                    const std::function<bool(uint64_t n, std::string_view record)>& each);

// Copies `size` bytes from `in` at `from` to `out` at `to` in blocks. 0 or errno.
int copy_bytes(FileSystem& fs, int in, off_t from, int out, off_t to, uint64_t size);

}  // namespace tool
