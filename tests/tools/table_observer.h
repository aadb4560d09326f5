// A file layer that watches what happens to one table file (by its base name, in any
// case) and writes a line to a log for each change it sees, so that a harness can count
// what the program did without trusting the table's own header:
//
//   append             a whole blank record and the end mark written just past the
//                      counted records
//   mark N | unmark N  the deletion flag of record N set or cleared
//   pack B A M T ok    a new file renamed over the table: B records before, A after, M of
//                      them were marked and T unmarked ones left out; "ok" when the new
//                      records are the old ones in their order less every marked one and
//                      less T unmarked ones that share one title, "mismatch" when not
//
// It passes every call on to the host unchanged.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "services/dos/file_system.h"

class TableObserver : public PosixFileSystem {
 public:
  TableObserver(std::string table_name, FILE* log);

  int open(const std::string& path, int flags, mode_t mode = 0644) override;
  int close(int fd) override;
  ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) override;
  int rename(const std::string& from, const std::string& to) override;

 private:
  bool watched(const std::string& path) const;
  void note(const std::string& line);
  std::string table_name_;
  FILE* log_;
  std::map<int, std::string> paths_;  // open descriptors and the paths they were opened by
};
