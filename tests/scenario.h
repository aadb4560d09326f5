// Scenario tests: the whole program on the headless display, on a small catalogue in a
// temporary folder that is the current directory (drive C) for the test.
//
//   Scenario s({tape(3, "Summer Hits"), tape(5, "Summer Hits")});
//   s.keys(key::enter, "2", "Summer Hits", key::enter);   // drive prompt, Update, the title
//   s.run();
//   EXPECT_EQ(s.screen().text(1, 70, 8), " Update ");
//
// run() starts SC140 and goes on until the script of keys runs dry (the program is then
// unwound, its files closed) or the program ends. The screen afterwards is the one the
// program showed when it asked for the key after the last.
//
// Every screen the program showed is kept in the film, in order: the ones it waited on for
// a key, the ones it only showed (wait boxes, the title screen during the index build) and
// each counted pause with its length. A fixed screen is best compared whole, with
// screen_lines() against a literal of 25 lines.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "common/cp437.h"
#include "dbf_builder.h"
#include "program/program.h"
#include "services/dos/file_system.h"
#include "services/runtime/runtime.h"

struct Tape {
  int tnum = 0;
  std::string title;
  std::string star;
  std::map<std::string, std::string> songs;  // "SS11" -> text
  bool deleted = false;
};

inline Tape tape(int tnum, std::string title, std::string star = "",
                 std::map<std::string, std::string> songs = {}) {
  return Tape{tnum, std::move(title), std::move(star), std::move(songs), false};
}

inline testing_dbf::Record as_record(const Tape& t) {
  testing_dbf::Record r;
  r.values["TNUM"] = std::to_string(t.tnum);
  r.values["TITLE"] = t.title;
  r.values["STAR"] = t.star;
  for (const auto& [k, v] : t.songs) r.values[k] = v;
  r.deleted = t.deleted;
  return r;
}

// A record as read back from the file, by a reader of its own.
struct Stored {
  bool deleted = false;
  std::map<std::string, std::string> raw;  // field -> stored bytes
  std::string text(const std::string& f) const {
    std::string v = raw.at(f);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  }
  int number(const std::string& f) const { return std::atoi(raw.at(f).c_str()); }
};

// Reads every record the header counts, in record order.
inline std::vector<Stored> read_table(const std::string& path) {
  std::string b = testing_dbf::read_file(path);
  std::vector<Stored> out;
  if (b.size() < 32) return out;
  auto u16 = [&](size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
  };
  uint32_t count = 0;
  for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<unsigned char>(b[4 + i]);
  size_t header = u16(8), length = u16(10);
  struct F {
    std::string name;
    size_t width;
  };
  std::vector<F> fields;
  for (size_t at = 32; at + 32 <= header && b[at] != '\r'; at += 32)
    fields.push_back({std::string(b.c_str() + at), static_cast<unsigned char>(b[at + 16])});
  for (uint32_t r = 0; r < count && header + (r + 1) * length <= b.size(); ++r) {
    size_t at = header + r * length;
    Stored s;
    s.deleted = b[at] == '*';
    ++at;
    for (const F& f : fields) {
      s.raw[f.name] = b.substr(at, f.width);
      at += f.width;
    }
    out.push_back(std::move(s));
  }
  return out;
}

// A text padded with blanks to a field's width.
inline std::string pad(std::string s, size_t n = 30) {
  s.resize(n, ' ');
  return s;
}

// The screen as 25 lines of text, each ended by a newline and without its trailing blanks;
// code page 437 bytes are written as the characters they show as (the frames as box
// lines), so a literal in a test reads as the screen looks.
inline std::string screen_lines(const Screen& screen) {
  std::string out;
  for (int r = 0; r < Screen::rows; ++r) {
    std::string line;
    for (int c = 0; c < Screen::cols; ++c) {
      const char32_t u = cp437_to_unicode(screen.cell(r, c).ch);
      if (u < 0x80) {
        line += static_cast<char>(u);
      } else if (u < 0x800) {
        line += static_cast<char>(0xC0 | u >> 6);
        line += static_cast<char>(0x80 | (u & 0x3F));
      } else {
        line += static_cast<char>(0xE0 | u >> 12);
        line += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        line += static_cast<char>(0x80 | (u & 0x3F));
      }
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

using Frame = HeadlessDisplay::Frame;

// Whether a frame's screen reads `text` at row, col.
inline bool reads(const Frame& frame, int row, int col, std::string_view text) {
  return frame.screen.text(row, col, static_cast<int>(text.size())) == text;
}

// The main menu's title, how the tests know the main menu is on the screen.
inline const std::string kMainTitle = "S P O O L   C H R O N I C L E";

class Scenario {
 public:
  using Key = std::variant<int, std::string>;

  explicit Scenario(const std::vector<Tape>& tapes = {}) {
    char tmpl[] = "/tmp/spool-scenario-XXXXXX";
    dir = mkdtemp(tmpl);
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    write_tapes(tapes);
    write_settings({{"SYA", "W+/B"}, {"ENH", "N"}, {"BAK", "BG"}, {"BOR", "B"}, {"DAT", "C"}});
    settings["SPOOL_CLOCK"] = "2026-12-20 10:00:00";
    settings["SPOOL_PAUSE_US"] = "0";
    settings["SPOOL_PRINTER"] = dir + "/PRINTER.TXT";
    display.keep_film(true);
  }
  ~Scenario() {
    std::filesystem::current_path(saved_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void write_tapes(const std::vector<Tape>& tapes, const std::string& folder = "") {
    std::vector<testing_dbf::Record> records;
    for (const Tape& t : tapes) records.push_back(as_record(t));
    testing_dbf::write_file((folder.empty() ? dir : folder) + "/KESTREL.DAT",
                            testing_dbf::table_bytes(testing_dbf::tape_fields(), records));
  }
  void write_settings(const std::map<std::string, std::string>& values) {
    testing_dbf::Record r;
    r.values = values;
    testing_dbf::write_file(dir + "/COLOUR.SET",
                            testing_dbf::table_bytes(testing_dbf::settings_fields(), {r}));
  }

  void keys(std::initializer_list<Key> list) {
    for (const Key& k : list) {
      if (const int* code = std::get_if<int>(&k))
        display.push_key(*code);
      else
        display.push_text(std::get<std::string>(k));
    }
  }
  template <typename... K>
  void keys(K... k) {
    keys({Key(k)...});
  }

  // Runs the program until the script runs dry or the program ends.
  void run() { run(display); }
  // The same on a display of the test's own, which holds the keys.
  void run(Display& on) {
    Runtime rt(on, Dos(settings, *file_system));
    try {
      Program program(rt);
      program.SC140();
      ended = true;
    } catch (const ScriptEnd&) {
    } catch (const ProgramQuit& q) {
      quit = q;
      quitted = true;
    }
  }

  // Hangs a check on an Alt-C at the next loop turn (a pause), then ignores the quit
  // prompt: the way to see a screen that is only shown during a pause.
  void during_pause(HeadlessDisplay::Check check) {
    display.at_next_key(std::move(check));
    keys(key::alt_c, "i");
  }

  // The disk the program's files are reached through (a test may put a faulty one here).
  FileSystem* file_system = &host_file_system();

  const Screen& screen() const { return display.last_screen(); }

  // Every screen shown so far, in order (see the top of this file).
  const std::vector<Frame>& film() const { return display.film(); }
  // The frames from the first one that reads `text` at row, col on (none when none does).
  std::vector<Frame> film_from(int row, int col, std::string_view text) const {
    const auto& f = film();
    auto at = std::find_if(f.begin(), f.end(),
                           [&](const Frame& frame) { return reads(frame, row, col, text); });
    return {at, f.end()};
  }
  // The length of each counted pause so far, in order.
  std::vector<long> pauses() const {
    std::vector<long> counts;
    for (const Frame& frame : film())
      if (frame.kind == Frame::Kind::pause) counts.push_back(frame.counts);
    return counts;
  }
  // How many frames read `text` at row, col.
  long frames_reading(int row, int col, std::string_view text) const {
    return std::count_if(film().begin(), film().end(),
                         [&](const Frame& frame) { return reads(frame, row, col, text); });
  }
  std::vector<Stored> tapes() const { return read_table(dir + "/KESTREL.DAT"); }
  std::string file(const std::string& name) const {
    return testing_dbf::read_file(dir + "/" + name);
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir + "/" + name); }

  std::string dir;
  std::map<std::string, std::string> settings;
  HeadlessDisplay display;
  bool ended = false;
  bool quitted = false;
  ProgramQuit quit;

 private:
  std::filesystem::path saved_cwd_;
};
