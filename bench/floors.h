// The floors: the least any program must spend on the work, measured on the same table
// file. Each is the time of one plain loop, mapping or opening included.
#pragma once

#include <sys/resource.h>

#include <string>
#include <string_view>

namespace bench {

struct Floors {
  double read = 0;       // the file read once, in 1 MB pieces
  double read_cpu = 0;   // the user and system time of that read
  double sort = 0;       // stable_sort of (title, record number) over the mapped file
  double song_pass = 0;  // one pass over all twenty song fields, each compared with a song
  double copy_sync = 0;  // a copy of the file written beside it and synced
};

// `table` is a tape table; `song` is compared with every song field (30 characters).
// Throws std::runtime_error when the file cannot be read or the copy written.
Floors measure_floors(const std::string& table, std::string_view song);

// The printing floor: the bytes of `text` (a file, read into memory first) written once to
// a new file `to` in 1 MB pieces, synced and closed, as a printer to a file writes a job.
// Throws std::runtime_error when it cannot.
double write_floor(const std::string& text, const std::string& to);

// The user and system time a struct rusage holds.
inline double cpu_seconds(const struct rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace bench
