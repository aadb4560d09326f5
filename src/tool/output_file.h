// Where a command's output goes: standard output, or the file -o names, written whole
// beside it and renamed over it at the end (services/dos/file_system.h's FileReplacement), so
// a failed run leaves no half file and a link planted beside it steers nothing.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

class FileReplacement;

namespace tool {

class Output {
 public:
  // `path` empty: standard output. Throws ToolError when the file cannot be made, or
  // when it is `protect` (the table being read) under another name.
  Output(const std::string& path, const std::string& protect);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view bytes);
  // Flushes the buffer when it is large.
  void maybe_flush() {
    if (buffer_.size() >= (1 << 20)) flush();
  }
  std::string& buffer() { return buffer_; }
  // Throws ToolError when the output could not be written whole.
  void finish();

 private:
  void flush();
  std::string path_;
  std::unique_ptr<FileReplacement> file_;  // none for standard output
  std::string buffer_;
  bool failed_ = false;
  std::string message_;  // why it failed
};

}  // namespace tool
