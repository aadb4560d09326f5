// The terminal display: the 80x25 grid on ncursesw, keys through the key decoder.
//
// Layout: the grid is centred in the terminal and the space around it is painted in the
// border colour. A terminal of 24 rows shows rows 0..23 (the program draws nothing on row
// 24); one smaller than 80x24 gets a message asking for more room. Keys typed then are kept,
// as a keyboard buffer would keep them, and taken once a resize makes room; only Ctrl-C and
// Alt-C act at once: they end the program there, the table untouched.
//
// A terminal without colours shows ordinary text plain, input fields (the enhanced colour)
// in reverse video and bright colours bold.
//
// A terminal that is gone (its input at an end or failing, as when the window is closed
// while hang-ups are ignored) ends the program as Alt-C then Q would: tables closed.
//
// Only cells that differ from what was last painted are drawn again; a resize or a new
// border colour repaints everything.
//
// Giving the terminal back: the destructor and an atexit hook call endwin. The signal
// handlers (SIGTERM, SIGHUP, SIGINT, and the crash signals) must stay async-signal-safe,
// so they do not call endwin: they write a reset sequence worked out in advance from the
// terminal's description (cursor to the last line, attributes off, cursor shown, keypad
// and alternate screen off) and put back the terminal modes saved at start with
// tcsetattr, both safe in a handler; then the signal is raised again with its default
// action, so the process ends as it would have.
//
// The locale: only LC_CTYPE is taken from the environment (the wide input and output need
// it); numbers and collation stay in the C locale so that no user setting changes how a
// value is written to a table. A plain ASCII locale cannot show box-drawing characters, so
// there UTF-8 is assumed instead.
//
// Without a terminal (no TERM, an unknown TERM, or standard input and output not a
// terminal) the program cannot run: a clear message goes to standard error and it exits
// with status 1 before anything is opened.
#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "common/code_page.h"
#include "common/program_quit.h"
#include "services/screen/key_decoder.h"
#include "services/screen/keys.h"
#include "services/screen/screen.h"
#include "services/screen/terminal_colours.h"

namespace {

// ---- Giving the terminal back, also from a signal handler ----------------------------

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGSEGV, SIGBUS, SIGABRT, SIGFPE};
constexpr size_t kResetMax = 512;

struct ResetSequence {
  char bytes[kResetMax];
  size_t size = 0;
};

// Two buffers so a handler never reads one half-written: the new one is filled, then
// `g_reset_index` switches to it.
ResetSequence g_reset[2];
volatile sig_atomic_t g_reset_index = 0;
volatile sig_atomic_t g_active = 0;  // the terminal is ours and must be given back
termios g_shell_modes;
bool g_have_shell_modes = false;
struct sigaction g_old_actions[std::size(kSignals)];

void restore_from_handler() {
  if (!g_active) return;
  g_active = 0;
  const ResetSequence& r = g_reset[g_reset_index];
  size_t done = 0;
  while (done < r.size) {
    ssize_t n = ::write(STDOUT_FILENO, r.bytes + done, r.size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (g_have_shell_modes) tcsetattr(STDIN_FILENO, TCSANOW, &g_shell_modes);
}

extern "C" void on_signal(int sig) {
  restore_from_handler();
  // SA_RESETHAND gave the signal its default action back; SA_NODEFER lets it act now.
  raise(sig);
}

extern "C" void restore_at_exit() {
  if (!g_active) return;
  g_active = 0;
  endwin();
}

void append_cap(std::string& out, const char* cap) {
  if (cap != nullptr && cap != reinterpret_cast<const char*>(-1)) out += cap;
}

// What endwin would send, for the terminal as it is now (`rows` high).
void prepare_reset(int rows) {
  std::string seq;
  const char* cup = tigetstr("cup");
  if (cup != nullptr && cup != reinterpret_cast<const char*>(-1)) {
    append_cap(seq, tiparm(cup, rows - 1, 0));
  }
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) append_cap(seq, tigetstr(name));
  const int next = 1 - g_reset_index;
  g_reset[next].size = std::min(seq.size(), kResetMax);
  std::memcpy(g_reset[next].bytes, seq.data(), g_reset[next].size);
  g_reset_index = next;
}

void install_handlers() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(kSignals[i], nullptr, &g_old_actions[i]);
    // A hang-up or interrupt the caller chose to ignore stays ignored.
    const bool fatal = kSignals[i] != SIGTERM && kSignals[i] != SIGHUP && kSignals[i] != SIGINT;
    if (fatal || g_old_actions[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &sa, nullptr);
  }
}

void remove_handlers() {
  for (size_t i = 0; i < std::size(kSignals); ++i)
    sigaction(kSignals[i], &g_old_actions[i], nullptr);
}

// ---- Setting up --------------------------------------------------------------------

[[noreturn]] void no_terminal(const char* why) {
  std::fprintf(stderr, "SpoolChronicle needs a terminal: %s.\n", why);
  std::exit(1);
}

// Terminal types most systems describe, to suggest in place of an unknown one.
std::string known_terminal_type() {
  FILE* null = std::fopen("/dev/null", "r+");
  if (null == nullptr) return "";
  std::string found;
  for (const char* name : {"xterm-256color", "xterm", "linux", "vt100"}) {
    if (SCREEN* probe = newterm(name, null, null)) {
      endwin();
      delscreen(probe);
      found = name;
      break;
    }
  }
  std::fclose(null);
  return found;
}

[[noreturn]] void unknown_terminal(const char* term) {
  std::string why = "the terminal type \"" + std::string(term) + "\" (TERM) is not known here";
  const std::string known = known_terminal_type();
  if (!known.empty()) why += "; try TERM=" + known;
  no_terminal(why.c_str());
}

// The terminal's input has reached its end or fails: the window is gone.
bool terminal_gone() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) < 0) return errno != EINTR && errno != EAGAIN;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Whether the terminal's encoding, as chosen, is UTF-8.
bool choose_locale() {
  std::setlocale(LC_CTYPE, "");
  const std::string codeset = nl_langinfo(CODESET);
  if (codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII") {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C.utf8");
  }
  return std::string_view(nl_langinfo(CODESET)) == "UTF-8";
}

long now_ms() {
  using namespace std::chrono;
  return static_cast<long>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The same keys with Shift, Ctrl or Alt, which ncurses numbers as it reads the terminal's
// description: known by name ("kUP5" is Ctrl-Up).
int modified_key(wint_t k) {
  const char* name = keyname(static_cast<int>(k));
  if (name == nullptr) return 0;
  const std::string_view n = name;
  struct Named {
    std::string_view prefix;
    int key;
  };
  static constexpr Named kNamed[] = {
      {"kUP", key::up},       {"kDN", key::down},      {"kLFT", key::left}, {"kRIT", key::right},
      {"kHOM", key::home},    {"kEND", key::end},      {"kIC", key::ins},   {"kDC", key::del},
      {"kPRV", key::page_up}, {"kNXT", key::page_down}};
  for (const Named& m : kNamed) {
    if (n.size() > m.prefix.size() && n.substr(0, m.prefix.size()) == m.prefix &&
        std::isdigit(static_cast<unsigned char>(n[m.prefix.size()]))) {
      return m.key;
    }
  }
  return 0;
}

// The keys ncurses recognises itself, as ours; 0 for keys with no meaning here.
int curses_key(wint_t k) {
  struct Known {
    int curses;
    int key;
  };
  static constexpr Known kKnown[] = {
      {KEY_UP, key::up},         {KEY_DOWN, key::down},   {KEY_LEFT, key::left},
      {KEY_SLEFT, key::left},    {KEY_RIGHT, key::right}, {KEY_SRIGHT, key::right},
      {KEY_HOME, key::home},     {KEY_SHOME, key::home},  {KEY_A1, key::home},
      {KEY_END, key::end},       {KEY_SEND, key::end},    {KEY_C1, key::end},
      {KEY_LL, key::end},        {KEY_IC, key::ins},      {KEY_SIC, key::ins},
      {KEY_DC, key::del},        {KEY_SDC, key::del},     {KEY_BACKSPACE, key::backspace},
      {KEY_PPAGE, key::page_up}, {KEY_A3, key::page_up},  {KEY_NPAGE, key::page_down},
      {KEY_C3, key::page_down},  {KEY_ENTER, key::enter}};
  for (const Known& m : kKnown) {
    if (static_cast<wint_t>(m.curses) == k) return m.key;
  }
  return modified_key(k);
}

// Input is looked at no more often than this between keys a caller waits for, so a
// loop that asks for Alt-C at every turn does not spend its time in system calls.
constexpr long kPollEveryMs = 10;

class TerminalDisplay final : public Display {
 public:
  TerminalDisplay();
  ~TerminalDisplay() override;

  int read_key(const Screen& screen) override;
  void show(const Screen& screen) override;
  bool take_alt_c() override;
  void beep() override { ::beep(); }
  bool key_came_as_nearest() const override { return nearest_; }

 private:
  void layout();
  void on_resize();
  void paint(const Screen& screen);
  void paint_all();
  void paint_message();
  void put_cell(int row, int col, const Cell& cell);
  void fill_border(int y, int x, int n);
  short pair_for(int fg, int bg);

  // Reads one piece of input, waiting up to `timeout_ms` (-1: for ever); false when none.
  bool read_input(int timeout_ms);
  void poll_input();
  // The next key of the type-ahead; a refused character comes as key::refused, for READ
  // to beep at when the bell is on.
  std::optional<int> next_key();
  int front_key();
  // Ctrl-C or Alt-C typed while the terminal is too small: the program ends there.
  [[noreturn]] static void quit_unseen() { throw ProgramQuit{false, 1}; }

  SCREEN* term_ = nullptr;
  // ncurses has already waited ESCDELAY after a lone Esc; this wait only pairs an Esc
  // with a key that came at once (Alt-C), so that both together stay under 50 ms.
  KeyDecoder decoder_{20};
  bool eight_bit_ = false;  // an encoding other than UTF-8: meta sets the eighth bit
  Screen last_;             // what the program last showed, for repaints
  std::array<Cell, Screen::rows * Screen::cols> painted_{};
  bool painted_valid_ = false;
  uint8_t painted_border_ = 0;
  ColorSet painted_colours_;  // without colour, the colours decide reverse video
  int top_ = 0;
  int left_ = 0;
  int visible_rows_ = Screen::rows;
  bool too_small_ = false;
  int colours_ = 0;  // the terminal's; 0 without colour
  std::array<short, 256> pairs_{};
  short next_pair_ = 1;
  long last_poll_ = 0;
  std::deque<int> held_;                           // keys typed while the terminal was too small
  static constexpr int kHeldNearest = 0x20000000;  // marks a held key that came as nearest text
  bool nearest_ = false;                           // of the key given last
};

TerminalDisplay::TerminalDisplay() {
  eight_bit_ = !choose_locale();
  if (std::getenv("TERM") == nullptr) no_terminal("TERM is not set");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    no_terminal("its input and output must be a terminal");
  }
  g_have_shell_modes = tcgetattr(STDIN_FILENO, &g_shell_modes) == 0;
  term_ = newterm(nullptr, stdout, stdin);
  if (term_ == nullptr) unknown_terminal(std::getenv("TERM"));
  set_term(term_);
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(25);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  if (has_colors()) {
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    colours_ = COLORS;
  }
  g_active = 1;
  static bool hooked = false;
  if (!hooked) std::atexit(restore_at_exit);
  hooked = true;
  layout();
  install_handlers();
}

TerminalDisplay::~TerminalDisplay() {
  if (g_active) {
    g_active = 0;
    endwin();
  }
  remove_handlers();
  delscreen(term_);
}

void TerminalDisplay::layout() {
  const int lines = LINES;
  const int cols = COLS;
  too_small_ = cols < Screen::cols || lines < Screen::rows - 1;
  visible_rows_ = std::min(lines, Screen::rows);
  top_ = std::max(0, (lines - visible_rows_) / 2);
  left_ = std::max(0, (cols - Screen::cols) / 2);
  painted_valid_ = false;
  prepare_reset(lines);
}

void TerminalDisplay::on_resize() {
  layout();
  clearok(curscr, TRUE);
  paint(last_);
}

// ---- Output ------------------------------------------------------------------------

short TerminalDisplay::pair_for(int fg, int bg) {
  if (fg == COLOR_WHITE && bg == COLOR_BLACK) return 0;  // the default pair
  const int index = (fg & 15) * 16 + (bg & 15);
  if (pairs_[index] == 0 && next_pair_ < COLOR_PAIRS) {
    init_pair(next_pair_, static_cast<short>(fg), static_cast<short>(bg));
    pairs_[index] = next_pair_++;
  }
  return pairs_[index];  // 0 when the terminal has no pair left
}

void TerminalDisplay::put_cell(int row, int col, const Cell& cell) {
  attr_t attrs = A_NORMAL;
  short pair = 0;
  if (colours_ > 0) {
    const TerminalColour t = terminal_colour(cell.attr, colours_);
    pair = pair_for(t.fg, t.bg);
    if (t.bold) attrs |= A_BOLD;
    if (t.blink) attrs |= A_BLINK;
  } else {
    // No colour at all: input fields, in the enhanced colour, stand out reversed.
    const ColorSet& c = last_.colors();
    if (cell.attr == c.enhanced && !(c.enhanced == c.standard)) attrs |= A_REVERSE;
    if (cell.attr.fg >= 8) attrs |= A_BOLD;
    if (cell.attr.blink) attrs |= A_BLINK;
  }
  const wchar_t text[2] = {static_cast<wchar_t>(glyph(cell.page, cell.ch)), L'\0'};
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  mvwadd_wch(stdscr, top_ + row, left_ + col, &cc);
}

void TerminalDisplay::fill_border(int y, int x, int n) {
  if (n <= 0) return;
  short pair = 0;
  attr_t attrs = A_NORMAL;
  if (colours_ > 0) {
    pair = pair_for(COLOR_WHITE, border_colour(painted_border_, colours_));
  } else if ((painted_border_ & 7) != 0) {
    attrs = A_REVERSE;
  }
  const wchar_t blank[2] = {L' ', L'\0'};
  cchar_t cc;
  setcchar(&cc, blank, attrs, pair, nullptr);
  mvwhline_set(stdscr, y, x, &cc, n);
}

// The edge in the border colour, then every cell.
void TerminalDisplay::paint_all() {
  const int lines = LINES;
  const int cols = COLS;
  for (int y = 0; y < lines; ++y) {
    if (y < top_ || y >= top_ + visible_rows_) {
      fill_border(y, 0, cols);
    } else {
      fill_border(y, 0, left_);
      fill_border(y, left_ + Screen::cols, cols - left_ - Screen::cols);
    }
  }
  for (int r = 0; r < visible_rows_; ++r) {
    for (int c = 0; c < Screen::cols; ++c) {
      const Cell& cell = last_.cell(r, c);
      put_cell(r, c, cell);
      painted_[r * Screen::cols + c] = cell;
    }
  }
  painted_valid_ = true;
}

void TerminalDisplay::paint_message() {
  wattrset(stdscr, A_NORMAL);
  werase(stdscr);
  const std::string text =
      "SpoolChronicle needs a terminal of at least 80 columns and 24 rows; "
      "this one has " +
      std::to_string(COLS) + "x" + std::to_string(LINES) + ".";
  // Broken at blanks to fit however narrow the terminal is.
  const int width = std::max(1, COLS);
  int y = 0;
  size_t pos = 0;
  while (pos < text.size() && y < LINES) {
    size_t n = std::min(text.size() - pos, static_cast<size_t>(width));
    if (pos + n < text.size()) {
      const size_t blank = text.rfind(' ', pos + n);
      if (blank != std::string::npos && blank > pos) n = blank - pos;
    }
    mvwaddnstr(stdscr, y++, 0, text.c_str() + pos, static_cast<int>(n));
    pos += n;
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  wrefresh(stdscr);
}

void TerminalDisplay::paint(const Screen& screen) {
  if (&screen != &last_) last_ = screen;
  if (too_small_) {
    paint_message();
    return;
  }
  const bool new_colours = colours_ == 0 && !(last_.colors() == painted_colours_);
  if (!painted_valid_ || last_.colors().border != painted_border_ || new_colours) {
    painted_border_ = last_.colors().border;
    painted_colours_ = last_.colors();
    paint_all();
  } else {
    for (int r = 0; r < visible_rows_; ++r) {
      for (int c = 0; c < Screen::cols; ++c) {
        const Cell& cell = last_.cell(r, c);
        Cell& was = painted_[r * Screen::cols + c];
        if (cell == was) continue;
        put_cell(r, c, cell);
        was = cell;
      }
    }
  }
  const int row = std::clamp(last_.cursor_row(), 0, visible_rows_ - 1);
  const int col = std::clamp(last_.cursor_col(), 0, Screen::cols - 1);
  wmove(stdscr, top_ + row, left_ + col);
  wrefresh(stdscr);
}

// ---- Input -------------------------------------------------------------------------

bool TerminalDisplay::read_input(int timeout_ms) {
  wtimeout(stdscr, timeout_ms);
  wint_t wc = 0;
  const int got = wget_wch(stdscr, &wc);
  if (got == ERR) {
    if (terminal_gone()) throw ProgramQuit{true, 1};
    return false;
  }
  if (too_small_ && got == OK && wc == 3) quit_unseen();  // Ctrl-C, as typed
  const long now = now_ms();
  if (got == KEY_CODE_YES) {
    if (wc == KEY_RESIZE) {
      on_resize();
    } else if (int k = curses_key(wc)) {
      decoder_.feed_key(k, now);
    }
  } else if (eight_bit_) {
    decoder_.feed_eight_bit(wctob(wc), static_cast<char32_t>(wc), now);
  } else {
    decoder_.feed(static_cast<char32_t>(wc), now);
  }
  return true;
}

// Whatever has come in, into the type-ahead.
void TerminalDisplay::poll_input() {
  const long now = now_ms();
  if (now - last_poll_ < kPollEveryMs) return;
  while (read_input(0)) {
  }
  last_poll_ = now_ms();
  decoder_.tick(last_poll_);
}

std::optional<int> TerminalDisplay::next_key() {
  if (auto k = decoder_.next()) {
    nearest_ = decoder_.came_as_nearest();
    return *k == KeyDecoder::refused ? key::refused : *k;
  }
  return std::nullopt;
}

// The first key of the type-ahead without taking it, 0 when there is none.
int TerminalDisplay::front_key() {
  if (!held_.empty()) return held_.front() & ~kHeldNearest;
  return decoder_.empty() ? 0 : decoder_.peek();
}

int TerminalDisplay::read_key(const Screen& screen) {
  paint(screen);
  decoder_.set_code_page(screen.text_page());
  for (;;) {
    if (!too_small_ && !held_.empty()) {
      const int k = held_.front();
      held_.pop_front();
      nearest_ = (k & kHeldNearest) != 0;
      return k & ~kHeldNearest;
    }
    if (auto k = next_key()) {
      if (!too_small_) return *k;
      if (*k == key::alt_c) quit_unseen();
      held_.push_back(*k |
                      (nearest_ ? kHeldNearest : 0));  // typed blind: kept for when there is room
      continue;
    }
    int wait = -1;
    if (auto due = decoder_.deadline()) wait = static_cast<int>(std::max(0L, *due - now_ms()));
    if (!read_input(wait)) decoder_.tick(now_ms());
  }
}

void TerminalDisplay::show(const Screen& screen) {
  paint(screen);
  poll_input();  // a resize is seen at once, even while nothing waits for a key
}

bool TerminalDisplay::take_alt_c() {
  poll_input();
  if (front_key() != key::alt_c) return false;
  if (too_small_) quit_unseen();
  decoder_.next();
  return true;
}

}  // namespace

std::unique_ptr<Display> make_terminal_display() { return std::make_unique<TerminalDisplay>(); }
