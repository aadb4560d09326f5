// The records import has checked, written into the table's new file (Table::begin_append)
// as the rows are checked, so that the file to import is read once, the records cost no
// memory and none is copied a second time. The records are written a megabyte at a time
// on a thread of their own (the new file is the only one written meanwhile); a failed
// write is thrown by the next add, or by finish.
#pragma once

#include <future>
#include <string>
#include <string_view>

#include "services/table/table.h"

namespace tool {

class RecordSpool {
 public:
  // Into `append`; with none (a dry run) the records are counted and dropped.
  explicit RecordSpool(TableAppend* append) : append_(append) {}
  ~RecordSpool();
  RecordSpool(const RecordSpool&) = delete;
  RecordSpool& operator=(const RecordSpool&) = delete;

  void add(std::string_view record);
  // Every record added is then written, no write in flight (so that nothing else is
  // written meanwhile); throws ToolError when it could not be.
  void finish();

 private:
  void flush();
  void wait_for_write();
  TableAppend* append_;
  std::string buffer_;
  std::string writing_;  // in flight
  std::future<bool> in_flight_;
};

}  // namespace tool
