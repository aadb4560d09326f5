// The runtime's glue: the failure report and its question, Alt-C at loop turns and the
// counted pause. RUN lives in run_command.cc.
#include "services/runtime/runtime.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "common/basics.h"
#include "services/runtime/failure_report.h"

namespace {

constexpr std::string_view question = "QUIT? (Q/A/I) ";
constexpr int question_col = 60;
// The error line ends before the question, one blank apart from it.
constexpr size_t line_width = question_col - 1;

// The host's local time, as the failures log gives it.
std::string local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// A missing COLOUR.SET: the program was started outside a catalogue folder.
bool settings_missing(const Failure& failure) {
  const std::string base = failure.file.substr(failure.file.find_last_of('/') + 1);
  return failure.dos_error == 2 && same_name(base, "COLOUR.SET");
}

// Waits for Q, A or I; Q and A end the program (status 1: it did not end through its exit).
void ask(Runtime& rt) {
  for (;;) {
    int k = rt.display.read_key(rt.screen);
    // A letter only as itself: a Q that is the nearest text of another letter is any key.
    if (rt.display.key_came_as_nearest()) k = 0;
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
  screen.say(0, 0, failure_line(procedure, failure, part_to_fix(failure), line_width));
  screen.say(0, question_col, question);
  const std::string full = full_report(local_time_now(), procedure, failure);
  if (const std::string word = append_failure_log(full); !word.empty() && log_word_.empty()) {
    log_word_ = word;
    ending_note_ += word;
  }
  try {
    ask(*this);
  } catch (const ProgramQuit&) {
    ending_note_ = log_word_ + full + "\n";
    if (settings_missing(failure))
      ending_note_ +=
          "There is no COLOUR.SET here: the program runs in a catalogue folder. Make one with "
          "\"spoolchronicle-tool init FOLDER\" (or ./run.sh FOLDER in the source tree) and "
          "start the program there.\n";
    throw;
  }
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
