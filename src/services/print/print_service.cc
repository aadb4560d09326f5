#include "services/print/print_service.h"

PrintService::PrintService(Screen& screen, const Dos& dos) : screen_(screen), dos_(dos) {}

// Only a program that ends early (Q or A at a loop turn) leaves a printer open: it is closed
// without waiting for the printer, and without a loop turn that could end it again.
PrintService::~PrintService() {
  if (!printer_) return;
  printer_->let_go();
  if (!pending_.empty()) printer_->write(pending_);  // not reported: the program is ending
  printer_->close();
}

void PrintService::set_print(bool on) {
  print_ = on;
  stop_if_idle();
}

void PrintService::set_echo(bool on) {
  echo_ = on;
  stop_if_idle();
}

void PrintService::line(std::string_view value) {
  // The common case, a line printed with the console off and no loop turn due within it, is
  // the two sends below in one step.
  const size_t size = 2 + value.size();
  if (console_ || !printer_ || !(print_ || echo_) || since_turn_ + size >= turn_every) {
    send("\r\n");
    send(value);
    return;
  }
  since_turn_ += size;
  pending_ += "\r\n";
  pending_ += value;
}

void PrintService::same_line(std::string_view value) { send(value); }

void PrintService::send(std::string_view bytes) {
  if (console_) to_screen(bytes);
  if (!(print_ || echo_)) return;
  if (!printer_ || (since_turn_ += bytes.size()) >= turn_every) printing_turn();
  pending_ += bytes;
}

// The printer gets the bytes in its batches, or else before each loop turn and wherever a
// label ends; and when printing stops. Never a call a line.
void PrintService::pass_on() {
  if (pending_.empty()) return;
  const bool ok = printer_->write(pending_);
  pending_.clear();
  if (!ok && !reported_) {
    reported_ = true;
    if (on_failure_) on_failure_(printer_->failure());
  }
}

// The loop turn of printing, at its first bytes and every few kilobytes after. Kept out of
// `send`, which runs for every line of every printout.
[[gnu::cold]] void PrintService::printing_turn() {
  if (!printer_) {
    printer_ = open_print_device(dos_, job_, columns_);
    printer_->set_waiting(on_loop_turn_);
    batch_ = printer_->batch();
    pending_.reserve(batch_ + 2 * turn_every);
  }
  if (pending_.size() >= batch_) pass_on();
  since_turn_ = 0;
  if (on_loop_turn_) on_loop_turn_();
}

void PrintService::end_label() {
  if (!printer_ || batch_ > 0) return;
  pass_on();
  printer_->end_label();
}

// When printing stops the printer is flushed and let go, so the printout is complete on
// disk (or through the pipe) before the program goes on.
void PrintService::stop_if_idle() {
  if (print_ || echo_ || !printer_) return;
  pass_on();
  bool ok = printer_->close();
  Failure failure = printer_->failure();
  printer_.reset();
  if (!ok && !reported_ && on_failure_) on_failure_(failure);
  reported_ = false;
}

// Console output: written at the cursor, CR to column 0, LF down a row; the screen scrolls
// up a row when output passes row 23.
void PrintService::to_screen(std::string_view bytes) {
  int row = screen_.cursor_row(), col = screen_.cursor_col();
  auto keep_on_screen = [&] {
    if (row <= 23) return;
    for (int r = 0; r < 23; ++r) screen_.say(r, 0, screen_.row_text(r + 1));
    screen_.say(23, 0, std::string(Screen::cols, ' '));
    row = 23;
  };
  for (char c : bytes) {
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      ++row;
      keep_on_screen();
    } else {
      if (col >= Screen::cols) {
        col = 0;
        ++row;
      }
      keep_on_screen();
      screen_.say(row, col, std::string_view(&c, 1));
      ++col;
    }
  }
  screen_.move(row, col);
}
