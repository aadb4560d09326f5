// What a writing command read of the tape table, kept to prove before it writes that the
// file is still what it read: another program may write without taking the lock (a pack,
// a field added and a copy renamed into place, a record rewritten, a tape appended). The
// proof holds while the name still names the same file, with the same header bytes, the
// same size and the same bytes wherever the command kept some (the record it showed).
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "services/dos/file_system.h"

namespace tool {

class TableProof {
 public:
  // Takes the file now at `path`: which file it is, its header and its size. Throws
  // ToolError (bad usage) when it cannot be read as a table's header.
  TableProof(FileSystem& fs, std::string path);
  ~TableProof();
  TableProof(const TableProof&) = delete;
  TableProof& operator=(const TableProof&) = delete;

  size_t header_length() const { return header_.size(); }
  size_t record_length() const;
  // Also proves record n's bytes (flag byte first) as the command showed them.
  void keep_record(long n, std::string bytes);
  // Whether the descriptor `fd` is open on the file this proof took.
  bool same_file(int fd) const;

  // Throws ToolError (in use: "... was changed by another program since it was read:
  // nothing changed") unless the file at the name is still as taken.
  void check() const;
  [[noreturn]] void refuse() const;

 private:
  FileSystem& fs_;
  std::string path_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t size_ = 0;
  std::string header_;
  std::vector<std::pair<off_t, std::string>> kept_;
};

// Throws the refusal of TableProof::check for the table at `path`.
[[noreturn]] void refuse_changed(const std::string& path);

}  // namespace tool
