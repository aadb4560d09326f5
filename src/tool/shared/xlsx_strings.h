// A workbook's shared strings (the texts its cells name by number), kept on disk rather
// than in memory: a sheet may hold millions of them. They are written once, in order, to
// an unnamed file in the temporary folder ($TMPDIR, else /tmp) with the place of each, and
// then read through a read-only mapping of those files, which the system may page out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tool/shared/tool.h"

namespace tool {

class XlsxStrings {
 public:
  XlsxStrings() = default;
  ~XlsxStrings();
  XlsxStrings(const XlsxStrings&) = delete;
  XlsxStrings& operator=(const XlsxStrings&) = delete;

  // Adds the next string. Throws ToolError when the disk refuses it.
  void add(std::string_view text);
  // Ends the adding; the strings can be read from now on.
  void finish();
  size_t size() const { return count_; }
  // String n (n < size()), valid while this lives.
  std::string_view operator[](size_t n) const;

 private:
  void flush();
  FileSystem& fs_ = tool_file_system();
  int texts_ = -1, places_ = -1;                   // the files
  uint64_t text_flushed_ = 0, place_flushed_ = 0;  // what each file holds
  std::string text_buffer_, place_buffer_;
  uint64_t written_ = 0;  // the texts' bytes so far
  size_t count_ = 0;
  const char* text_map_ = nullptr;
  const uint64_t* place_map_ = nullptr;
  size_t text_size_ = 0, place_size_ = 0;
};

}  // namespace tool
