// A PDF document written whole under a hidden name in a folder, then given the first of the
// names that is free; nothing is ever replaced. The hidden name is the pdf printer's pattern
// (".STAMP-JOB.pdf.XXXXXX"), so that check lists one a killed run leaves and repair removes
// it. Every call goes through the file system given, which the power-cut tests fake.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "services/dos/dos.h"
#include "services/dos/file_system.h"

namespace jcard_job {

class NewFile {
 public:
  // Throws tool::ToolError when the hidden file cannot be made.
  NewFile(FileSystem& fs, const std::string& in, const std::string& when,
          const std::string& job = "jcards");
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  void fail();
  // The document comes in many small pieces: they go out a buffer at a time.
  bool write(std::string_view bytes);
  // Syncs the file and gives it the first free name `name(take)` gives (take 1, 2, ...
  // while `more` is true, else only 1), then syncs the folder; the name it got. Throws
  // tool::ToolError when it cannot.
  std::string place(const std::function<std::string(int)>& name, bool more);

 private:
  static constexpr size_t buffer_size = 64 * 1024;
  void flush();

  FileSystem& fs_;
  std::string buffer_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
  off_t written_ = 0;
  bool placed_ = false;
};

// The moment in a document's names: YYYYMMDD-HHMMSS.
std::string stamp(const Clock& now);
// The folder a file's path names ("." for none).
std::string folder_of(const std::string& path);

}  // namespace jcard_job
