// RUN: the command interpreter, as far as the program uses it. DATE and TIME work as the
// DOS commands do, on a console drawn on the screen grid: text goes at the cursor line by
// line, and the rows 0-23 scroll up when the console reaches the bottom (row 24 is never
// written). Whatever the user enters sets the program's clock only.
#include <optional>
#include <vector>

#include "common/basics.h"
#include "services/runtime/runtime.h"

namespace {

constexpr int last_row = Screen::rows - 2;

class Console {
 public:
  explicit Console(Runtime& rt)
      : rt_(rt), row_(rt.screen.cursor_row()), col_(rt.screen.cursor_col()) {
    if (row_ > last_row) {
      scroll();
      row_ = last_row;
      col_ = 0;
    }
  }

  void put(std::string_view text) {
    for (char c : text) {
      if (col_ >= Screen::cols) newline();
      rt_.screen.say(row_, col_++, std::string_view(&c, 1));
    }
  }
  void line(std::string_view text) {
    put(text);
    newline();
  }
  void newline() {
    col_ = 0;
    if (row_ < last_row)
      ++row_;
    else
      scroll();
  }

  // A line typed key by key: characters echo, Backspace takes one back, Esc clears the
  // line, Enter ends it. Alt-C asks whether to quit, as everywhere.
  std::string read_line() {
    const int start = col_;
    const size_t room = static_cast<size_t>(Screen::cols - 1 - start);
    std::string typed;
    for (;;) {
      rt_.screen.move(row_, start + static_cast<int>(typed.size()));
      const int k = rt_.display.read_key(rt_.screen);
      if (k == key::enter) break;
      if (k == key::alt_c) {
        rt_.quit_prompt();
      } else if (k == key::backspace && !typed.empty()) {
        typed.pop_back();
        rt_.screen.say(row_, start + static_cast<int>(typed.size()), " ");
      } else if (k == key::esc) {
        rt_.screen.say(row_, start, std::string(typed.size(), ' '));
        typed.clear();
      } else if (key::is_char(k) && typed.size() < room) {
        typed.push_back(static_cast<char>(k));
        rt_.screen.say(row_, start + static_cast<int>(typed.size()) - 1,
                       typed.substr(typed.size() - 1));
      } else if (rt_.forms.bell()) {
        rt_.display.beep();
      }
    }
    newline();
    return typed;
  }

 private:
  void scroll() {
    Screen& s = rt_.screen;
    for (int r = 0; r < last_row; ++r)
      for (int c = 0; c < Screen::cols; ++c) {
        const Cell cell = s.cell(r + 1, c);
        s.write(r, c, std::string(1, static_cast<char>(cell.ch)), cell.attr);
      }
    s.say(last_row, 0, std::string(Screen::cols, ' '));
  }

  Runtime& rt_;
  int row_, col_;
};

// The parts between `separators`, each of one or more digits; nothing when one is not.
std::optional<std::vector<std::string>> digit_parts(const std::string& text,
                                                    std::string_view separators) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find_first_of(separators, at);
    std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    out.push_back(std::move(part));
    if (end == std::string::npos) return out;
    at = end + 1;
  }
}

// Sun..Sat of a Gregorian date.
const char* weekday(int y, int m, int d) {
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  static const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  if (m < 3) y -= 1;
  return names[(y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7];
}

// m-d-y or m/d/y; a two-digit year 80-99 is 19xx, 00-79 is 20xx.
std::optional<Clock> parse_date(const std::string& text) {
  auto parts = digit_parts(text, "-/");
  if (!parts || parts->size() != 3) return std::nullopt;
  const std::string &m = (*parts)[0], &d = (*parts)[1], &y = (*parts)[2];
  if (m.size() > 2 || d.size() > 2 || (y.size() != 2 && y.size() != 4)) return std::nullopt;
  Clock c;
  c.month = std::stoi(m), c.day = std::stoi(d), c.year = std::stoi(y);
  if (y.size() == 2) c.year += c.year >= 80 ? 1900 : 2000;
  if (c.year < 1980 || c.year > 2099 || c.month < 1 || c.month > 12 || c.day < 1 ||
      c.day > days_in_month(c.year, c.month))
    return std::nullopt;
  return c;
}

// h:mm[:ss[.hh]]; one digit after the point is tenths.
std::optional<Clock> parse_time(const std::string& text) {
  const size_t point = text.find('.');
  auto parts = digit_parts(text.substr(0, point), ":");
  if (!parts || parts->size() < 2 || parts->size() > 3) return std::nullopt;
  for (const std::string& p : *parts)
    if (p.size() > 2) return std::nullopt;
  Clock c;
  c.hour = std::stoi((*parts)[0]), c.minute = std::stoi((*parts)[1]);
  c.second = parts->size() == 3 ? std::stoi((*parts)[2]) : 0;
  c.hundredths = 0;
  if (point != std::string::npos) {
    auto frac = digit_parts(text.substr(point + 1), ".");
    if (parts->size() != 3 || !frac || frac->size() != 1 || (*frac)[0].size() > 2)
      return std::nullopt;
    c.hundredths = std::stoi((*frac)[0]) * ((*frac)[0].size() == 1 ? 10 : 1);
  }
  if (c.hour > 23 || c.minute > 59 || c.second > 59) return std::nullopt;
  return c;
}

void date_command(Runtime& rt, Console& con) {
  const Clock now = rt.dos.now();
  char text[64];
  std::snprintf(text, sizeof text, "Current date is %s %02d-%02d-%04d",
                weekday(now.year, now.month, now.day), now.month, now.day, now.year);
  con.line(text);
  for (;;) {
    con.put("Enter new date (mm-dd-yy): ");
    const std::string answer(trim(con.read_line()));
    if (answer.empty()) return;
    if (auto date = parse_date(answer)) {
      rt.dos.set_date(date->year, date->month, date->day);
      return;
    }
    con.line("Invalid date");
  }
}

void time_command(Runtime& rt, Console& con) {
  const Clock now = rt.dos.now();
  char text[64];
  std::snprintf(text, sizeof text, "Current time is %d:%02d:%02d.%02d", now.hour, now.minute,
                now.second, now.hundredths);
  con.line(text);
  for (;;) {
    con.put("Enter new time: ");
    const std::string answer(trim(con.read_line()));
    if (answer.empty()) return;
    if (auto time = parse_time(answer)) {
      rt.dos.set_time(time->hour, time->minute, time->second, time->hundredths);
      return;
    }
    con.line("Invalid time");
  }
}

}  // namespace

void Runtime::run(std::string_view command) {
  const std::string name = ascii_upper(trim(command));
  Console con(*this);
  if (name == "DATE")
    date_command(*this, con);
  else if (name == "TIME")
    time_command(*this, con);
  else
    con.line("Bad command or file name");
  screen.move(last_row, 0);
  display.show(screen);
}
