// A command the printer pipes into: "/bin/sh -c COMMAND" in a session of its own, its input
// a pipe from the program, its output thrown away and its error text kept for the failure
// report. Nothing it writes reaches the terminal, and it has no terminal to open.
//
// The program keeps a reader of the command's input of its own, so that what the command
// left unread when it ended can be counted: a command that ends early (a `sleep`, a `head`)
// has not printed the job, even with the whole job taken into the pipe's buffer. While the
// program holds that reader a write never meets a closed pipe; a command that has ended is
// seen in the waits instead, and the write then fails as on a closed pipe (EPIPE).
//
// Every wait (the pipe full, the command still running after its input is closed) goes in
// steps of a few milliseconds with `waiting` called between them, so the program's loop
// turn (Alt-C) goes on however slowly the command reads, or if it never does. `waiting`
// may throw; the command is then left as it stands, and the destructor lets it go.
#pragma once
#ifndef SPOOL_DOS_INTERNAL
#error "internal to the dos service: include services/dos/dos.h"
#endif

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

class CommandPipe {
 public:
  using Waiting = std::function<void()>;

  struct Ending {
    int status = 0;          // as waitpid gives it
    std::string error_line;  // its first line of error text, in code page 437; may be empty
    size_t unread = 0;       // the bytes of its input it left unread
  };

  explicit CommandPipe(std::string command);
  // Closes the command's input without waiting for it to end: a command that still runs
  // goes on alone with what it was given.
  ~CommandPipe();
  CommandPipe(const CommandPipe&) = delete;
  CommandPipe& operator=(const CommandPipe&) = delete;

  // Starts the command: 0, or the errno of the failure.
  int start();
  // Writes `rest` from its front, taking off what the command has taken: 0 once it took
  // every byte, or the errno of the failure (EPIPE when it stopped reading). With no
  // `waiting` it gives up, with EAGAIN, at the first byte the command does not take at once.
  int write(std::string_view& rest, const Waiting& waiting);
  // Closes the command's input and waits for it to end.
  Ending finish(const Waiting& waiting);

 private:
  void read_errors();
  void close_errors();
  // True once the command has ended (its status then in `status_`).
  bool ended();

  std::string command_;
  pid_t pid_ = -1;
  int input_ = -1;   // our end of its standard input
  int unread_ = -1;  // our reader of its standard input, to count what it left
  int errors_ = -1;  // our end of its standard error
  bool ended_ = false;
  int status_ = 0;
  std::string error_text_;
};

// Writes `rest` to `fd`, made non-blocking, from its front as `CommandPipe::write` does: while
// the descriptor takes nothing, waits for it a few milliseconds at a time with `waiting`
// called between, or with no `waiting` gives up (EAGAIN). A closed reader is EPIPE, never
// a signal.
int write_waiting(int fd, std::string_view& rest, const CommandPipe::Waiting& waiting);

// The first line of a command's error text (UTF-8, as today's commands write it) in code
// page 437 for the screen: letters the code page lacks approximated or "?", control
// characters as blanks, trailing blanks dropped.
std::string first_error_line(std::string_view error_text);
