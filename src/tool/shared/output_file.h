// Where a command's output goes, and the one way every command writes it.
//
// Lines for a person (`Kind::person`) show control characters visibly: C0, DEL and C1
// (raw or in UTF-8) each as "?", line ends kept, so text from a table or an input file
// cannot move the terminal's cursor, retitle its window or clear it. CSV, JSON and HTML
// (`Kind::data`) go out byte for byte; each format escapes what it must.
//
// The output is standard output, or the file -o names. A regular file (or a name not there
// yet) is written whole beside it and renamed over it at the end (services/dos/
// file_system.h's FileReplacement), so a failed run leaves no half file and a link planted
// beside it steers nothing. A character device, a FIFO or a descriptor's name (/dev/stdout,
// /proc/self/fd/N) is opened and written as a stream; a folder, a socket or a block device
// is refused. A write that fails, on standard output too, makes `finish` throw: the command
// then ends with exit status 2.
//
// A command that changes the catalogue keeps one rule for its exit status: what it says
// before the change is written out first (`before_change`), and when it cannot be (or
// standard output is closed) the command stops there with nothing changed (status 2);
// once the change is durable, a report that cannot be written is said on standard error
// and the command ends as done (`finish_after_change`).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

class FileReplacement;

namespace tool {

// `text` with every control character shown as "?": a value within a line, or, with
// `lines`, whole lines whose ends "\n" are kept.
std::string visible(std::string_view text, bool lines = false);

// The standard streams the command was started without (`>&-`) held open on /dev/null, so
// that no file it opens takes their numbers and gets its report written into it; standard
// output held so counts as closed, and every write to it fails. Called first in main;
// `let_go_held_streams` closes them again before another program takes this one's place.
void hold_standard_streams();
void let_go_held_streams();

// True when `path` is written as a stream (a character device, a FIFO or a descriptor's
// name), not as a file.
bool names_a_stream(const std::string& path);

class Output {
 public:
  enum class Kind { person, data };
  // Standard output.
  explicit Output(Kind kind = Kind::person);
  // `path` empty: standard output. Throws ToolError when the file cannot be made or
  // written to, or when it is `protect` (the table being read) under another name.
  Output(const std::string& path, const std::string& protect, Kind kind = Kind::data);
  // Writes the lines for a person that are buffered; a file not finished is left as it was.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view bytes);
  // One line for a person: `text` and a line end.
  void line(std::string_view text) {
    write(text);
    write("\n");
  }
  // Text made as printf makes it, written as `write` does.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Flushes the buffer when it is large.
  void maybe_flush() {
    if (buffer_.size() >= (1 << 20)) flush_part();
  }
  std::string& buffer() { return buffer_; }
  // Writes out what is buffered now (before a question waits for its answer).
  void flush();
  // Throws ToolError when the output could not be written whole. Standard output may be
  // written to and finished again.
  void finish();
  // Just before the command changes anything: writes out what it has said so far; throws
  // ToolError (status 2, "nothing changed") when that, or anything before, failed. From
  // here a reader that has gone is a failed write (EPIPE), not the end of the command.
  void before_change();
  // Once the change is made and durable: finishes, and when the report could not be
  // written says so on standard error instead of throwing.
  void finish_after_change();

 private:
  void flush_part();
  void flush_to(size_t end);
  void send(std::string_view bytes);
  std::string path_;
  Kind kind_;
  std::unique_ptr<FileReplacement> file_;  // a regular file replaced whole
  int stream_ = -1;                        // otherwise the descriptor written to
  bool own_stream_ = false;                // opened here, closed at the end
  std::string buffer_;
  std::string shown_;  // the buffer as a person sees it
  bool failed_ = false;
  bool finished_ = false;
  std::string message_;  // why it failed
};

}  // namespace tool
