// The records import has checked, kept in a temporary file beside the table until they are
// appended, so that the file to import is read once and the records cost no memory. The
// file has no name once made, so a killed import leaves nothing behind. The records are
// written a megabyte at a time on a thread of their own (the spool's file is the only one
// written meanwhile); a failed write is thrown by the next add, or by the replay.
#pragma once

#include <future>
#include <string>
#include <string_view>

#include "services/dos/file_system.h"
#include "services/table/table.h"
#include "tool/shared/tool.h"

namespace tool {

class RecordSpool {
 public:
  // Makes the temporary file in the folder of `beside`; throws ToolError when it cannot.
  explicit RecordSpool(const std::string& beside);
  ~RecordSpool();
  RecordSpool(const RecordSpool&) = delete;
  RecordSpool& operator=(const RecordSpool&) = delete;

  void add(std::string_view record);
  // Every record added is then in the file, no write in flight (so that nothing else is
  // written meanwhile); throws ToolError when it cannot be.
  void finish();
  // Gives every record added, in pieces, to `write`; false when a read or `write` failed.
  bool replay(const RecordWriter& write);

 private:
  void flush();
  void wait_for_write();
  FileSystem& fs_ = tool_file_system();
  std::string path_;
  int fd_ = -1;
  std::string buffer_;
  std::string writing_;  // in flight
  std::future<int> in_flight_;
  off_t written_ = 0;  // given to the file, in flight too
};

}  // namespace tool
