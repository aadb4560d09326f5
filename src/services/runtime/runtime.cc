// The runtime's glue: the failure report and its question, Alt-C at loop turns and the
// counted pause. RUN lives in run_command.cc.
#include "services/runtime/runtime.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr std::string_view question = "QUIT? (Q/A/I) ";
constexpr int question_col = 60;
// The error line ends before the question, one blank apart from it.
constexpr size_t line_width = question_col - 1;

// A cause cut to `room` characters at a word, "..." marking the cut.
std::string shortened(const std::string& cause, size_t room) {
  if (cause.size() <= room) return cause;
  if (room <= 3) return cause.substr(0, room);
  std::string cut = cause.substr(0, room - 3);
  const size_t blank = cut.find_last_of(' ');
  if (blank != std::string::npos && blank > 0) cut.resize(blank);
  while (!cut.empty() && (cut.back() == ' ' || cut.back() == ',')) cut.pop_back();
  return cut + "...";
}

// "SC140: DOS error 2 (file not found) /data/KESTREL.DAT". Which file failed matters most:
// a full name that fits the line shows whole, and the cause gets the room left (whole
// words, or none at all). A name too long for the line is shortened from the left, and a
// cause so long that not even the file's own name would fit is cut.
std::string error_line(const std::string& procedure, const Failure& failure) {
  std::string cause = failure.cause.empty() ? dos_error_text(failure.dos_error) : failure.cause;
  const std::string code = procedure + ": DOS error " + std::to_string(failure.dos_error) + " ";
  // A cause that points into the file ("KESLIST.FRM:12: expected a column width") names it
  // already, and needs the room more than the full path does.
  const std::string base = failure.file.substr(failure.file.find_last_of('/') + 1);
  if (!base.empty() && cause.rfind(base + ":", 0) == 0) return (code + cause).substr(0, line_width);
  const std::string& file = failure.file;
  if (code.size() + file.size() <= line_width) {
    const size_t left = line_width - code.size() - file.size();
    const size_t room = left > 3 ? left - 3 : 0;  // less "(", ") "
    const size_t first_word = std::min(cause.find(' '), cause.size());
    if (cause.size() <= room || first_word + 3 <= room)
      return code + "(" + shortened(cause, room) + ") " + file;
    return code + file;
  }
  const size_t name_room = base.size() < file.size() ? base.size() + 3 : base.size();
  if (code.size() + 3 + name_room < line_width)
    cause = shortened(cause, line_width - code.size() - 3 - name_room);
  const std::string head = code + "(" + cause + ") ";
  if (head.size() + file.size() <= line_width) return head + file;
  if (head.size() + 4 <= line_width)
    return head + "..." + file.substr(file.size() - (line_width - head.size() - 3));
  return (head + file).substr(0, line_width);
}

// Waits for Q, A or I; Q and A end the program (status 1: it did not end through its exit).
void ask(Runtime& rt) {
  for (;;) {
    const int k = rt.display.read_key(rt.screen);
    if (k == 'Q' || k == 'q') throw ProgramQuit{true, 1};
    if (k == 'A' || k == 'a') throw ProgramQuit{false, 1};
    if (k == 'I' || k == 'i') return;
    if (rt.forms.bell()) rt.display.beep();
  }
}

}  // namespace

Runtime::Runtime(Display& display_, Dos dos_)
    : display(display_), dos(std::move(dos_)), screen(), forms(screen, display), table(dos) {
  table.set_failure_handler([this](const Failure& f) { report(f); });
  table.set_code_page_handler([this](CodePage page) { screen.set_text_page(page); });
}

void Runtime::report(const Failure& failure) {
  const int row = screen.cursor_row(), col = screen.cursor_col();
  const std::string blank(Screen::cols, ' ');
  screen.say(0, 0, blank);
  screen.say(0, 0, error_line(procedure, failure));
  screen.say(0, question_col, question);
  ask(*this);
  screen.say(0, 0, blank);
  screen.move(row, col);
  display.show(screen);
}

void Runtime::quit_prompt() {
  const int row = screen.cursor_row(), col = screen.cursor_col();
  std::vector<Cell> under;
  for (int c = question_col; c < question_col + static_cast<int>(question.size()); ++c)
    under.push_back(screen.cell(0, c));
  screen.say(0, question_col, question);
  ask(*this);
  for (size_t i = 0; i < under.size(); ++i)
    screen.write(0, question_col + static_cast<int>(i),
                 std::string(1, static_cast<char>(under[i].ch)), under[i].attr, under[i].page);
  screen.move(row, col);
  display.show(screen);
}

void Runtime::loop_turn() {
  if (display.take_alt_c()) quit_prompt();
}

void Runtime::pause(long n) {
  display.show_pause(screen, n);
  loop_turn();
  const long per_count = dos.pause_us();
  if (n <= 0 || per_count <= 0) return;
  using std::chrono::microseconds;
  // A count lasts long enough that sleeping per count is accurate; shorter counts are
  // slept in steps of a millisecond or more, with the deadline keeping the total exact.
  const long total_us = n > 86400000000L / per_count ? 86400000000L : n * per_count;
  const microseconds step(std::clamp(per_count, 1000L, 10000L));
  const auto deadline = std::chrono::steady_clock::now() + microseconds(total_us);
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, step));
    loop_turn();
  }
}
