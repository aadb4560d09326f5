// The bytes of a file to import, read in pieces of a fixed size (the first can be looked at
// before it is taken), for the row sources (csv_rows.h, json_rows.h). A regular file that
// another program changes while it is read is refused when its end is met.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "tool/shared/import_rows.h"

namespace tool {

struct ImportFile::Source {
  std::string name;
  int fd = -1;
  bool regular = false;
  off_t size = 0;  // a regular file's size when opened
  size_t piece_size = size_t{1} << 20;
  // Set (from another thread) when the reading is to stop: a pipe that gives nothing is
  // then waited on no longer (a read of it throws).
  const std::atomic<bool>* stop = nullptr;

  // The first piece, not taken.
  std::string_view peek();
  // The next piece; empty at the end. Throws ToolError (bad usage) when the file cannot
  // be read or changed while it was read.
  std::string_view next();

 private:
  std::string_view fill();
  void check_whole() const;
  std::vector<char> buffer_;
  std::string_view pending_;  // looked at, not yet taken
  bool started_ = false;
  off_t total_ = 0;
};

}  // namespace tool
