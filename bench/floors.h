// The floors: the least any program must spend on the work, measured on the same table
// file. Each is the time of one plain loop, mapping or opening included.
#pragma once

#include <string>
#include <string_view>

namespace bench {

struct Floors {
  double read = 0;       // the file read once, in 1 MB pieces
  double sort = 0;       // stable_sort of (title, record number) over the mapped file
  double song_pass = 0;  // one pass over all twenty song fields, each compared with a song
  double copy_sync = 0;  // a copy of the file written beside it and synced
};

// `table` is a tape table; `song` is compared with every song field (30 characters).
// Throws std::runtime_error when the file cannot be read or the copy written.
Floors measure_floors(const std::string& table, std::string_view song);

}  // namespace bench
