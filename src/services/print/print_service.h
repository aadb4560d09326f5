// The print service: three switches and the two output statements the print jobs use.
//
//   console  on at start   printed text also goes to the screen, at the cursor
//   print    off at start  printed text also goes to the printer
//   echo     off at start  the same, set only while the report service prints
//
// "?" sends CR LF, then the value; "??" the value alone. Bytes go to the printer exactly as
// given: nothing else is ever sent. The printer is opened at the first byte, gets the bytes in
// its batches (print_device.h) and is flushed when printing stops (print and echo both off);
// a printer that fails is reported through `on_failure` once, and what follows is dropped.
//
// From the first byte until printing stops is one print job, named by the last
// `begin_job`; `end_label` marks where each label of a label job ends. The printer's
// type (print_device.h) decides what the printer makes of them.
//
// Printing is a loop turn (`on_loop_turn`, where Alt-C is answered): at the first bytes of a
// stretch of printing and every few kilobytes after, and every few milliseconds while the
// printer keeps the program waiting. A loop turn may throw to end the program; the printer
// is then let go without waiting for it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "services/dos/dos.h"
#include "services/print/print_device.h"
#include "services/screen/screen.h"

class PrintService {
 public:
  PrintService(Screen& screen, const Dos& dos);
  ~PrintService();

  void set_failure_handler(std::function<void(const Failure&)> handler) {
    on_failure_ = std::move(handler);
  }

  void set_loop_turn(std::function<void()> turn) { on_loop_turn_ = std::move(turn); }

  void set_console(bool on) { console_ = on; }
  void set_print(bool on);
  void set_echo(bool on);
  bool print() const { return print_; }
  bool echo() const { return echo_; }

  // "?" [value]
  void line(std::string_view value = {});
  // "??" value
  void same_line(std::string_view value);
  // Bytes as they are, to wherever the switches send them (the report service's lines).
  void send(std::string_view bytes);
  // The bytes `make(out)` appends to `out`, sent as `send` sends them; made in place at the
  // end of what is printed, without a copy of their own (a print job's records). A loop
  // turn the bytes are due comes before the next bytes printed.
  template <typename Make>
  void send_made(const Make& make);

  // The name of the print job that starts with the next byte printed, and the columns its
  // lines take (the pdf and the utf-8 printer centre them on the sheet).
  void begin_job(std::string_view name, JobColumns columns = {}) {
    job_ = name;
    columns_ = columns;
  }
  void end_label();

 private:
  void to_screen(std::string_view bytes);
  void stop_if_idle();
  void printing_turn();
  void pass_on();
  // Bytes printed between two loop turns: a few microseconds of printing.
  static constexpr size_t turn_every = 4096;
  Screen& screen_;
  const Dos& dos_;
  std::string job_ = "print";
  JobColumns columns_;
  std::unique_ptr<PrintDevice> printer_;
  std::string pending_;  // printed, not yet passed to the printer
  size_t batch_ = 0;     // the printer's (print_device.h)
  std::function<void(const Failure&)> on_failure_;
  std::function<void()> on_loop_turn_;
  size_t since_turn_ = 0;  // bytes printed since the last loop turn
  bool console_ = true;
  bool print_ = false;
  bool echo_ = false;
  bool reported_ = false;
  std::string made_;  // bytes made to be sent the common way
};

template <typename Make>
void PrintService::send_made(const Make& make) {
  if (console_ || !printer_ || !(print_ || echo_) || since_turn_ >= turn_every) {
    made_.clear();
    make(made_);
    send(made_);
    return;
  }
  const size_t before = pending_.size();
  make(pending_);
  since_turn_ += pending_.size() - before;
}
