// The screen and form service: the whole face of it.
//
// Start here: a `Screen` is the truth, an 80x25 grid of code page 437 cells with colour
// attributes and a cursor. CLEAR, @ SAY, @ BOX and SET COLOR TO work on it. A `Display`
// shows the grid and gives keys: the terminal display (ncursesw) for users, the headless
// display for tests and benchmarks. `Forms` holds the pending GETs and runs READ.
//
// Texts are code page 437 bytes in std::string. A table's text is in the table's code
// page (code_page.h): input fields write it with that page, and each cell remembers the
// page its byte is shown through (437 for every byte below 0x80, which all pages share).
// The text page is the code page of the table in use, in which typed keys come.
// Rows 0..24, columns 0..79; writes that run past column 79 are cut there.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/code_page.h"
#include "services/screen/keys.h"

class Table;

// DOS colour numbers: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,
// 7 white; 8..15 the bright forms of the same.
struct Attr {
  uint8_t fg = 7;
  uint8_t bg = 0;
  bool blink = false;
  friend bool operator==(const Attr&, const Attr&) = default;
};

struct ColorSet {
  Attr standard{7, 0, false};  // ordinary text
  Attr enhanced{0, 7, false};  // input fields
  uint8_t border = 0;          // the screen's edge
  friend bool operator==(const ColorSet&, const ColorSet&) = default;
};

// SET COLOR TO standard,enhanced,border: each part fg/bg. Letters N B G R W add up
// (BG cyan, RB magenta, GR brown), "+" bright, "*" blink, a number 0..15 is that colour,
// either case, blanks ignored, other characters count for nothing. A missing half of a
// part is black; an empty part keeps what `current` has; only the foreground of the
// border part counts.
ColorSet parse_color(std::string_view colours, const ColorSet& current);

struct Cell {
  unsigned char ch = ' ';
  Attr attr;
  CodePage page = CodePage::cp437;  // how `ch` shows
  friend bool operator==(const Cell&, const Cell&) = default;
};

class Screen {
 public:
  static constexpr int rows = 25;
  static constexpr int cols = 80;

  Screen();

  // CLEAR's screen half: blanks in the standard colour, cursor to 0,0.
  void clear();
  // @ row,col SAY text: trailing blanks too, standard colour; the cursor stays after it.
  void say(int row, int col, std::string_view text);
  // The same in a given colour (input fields are shown with it) and code page.
  void write(int row, int col, std::string_view text, Attr attr, CodePage page = CodePage::cp437);
  // @ r1,c1,r2,c2 BOX frame: eight characters, top-left, top, top-right, right,
  // bottom-right, bottom, bottom-left, left; border only, the inside stays.
  void box(int r1, int c1, int r2, int c2, std::string_view frame);
  // SET COLOR TO.
  void set_color(std::string_view colours);
  const ColorSet& colors() const { return colors_; }
  // The code page typed keys come in and memory variables are shown in.
  void set_text_page(CodePage page) { text_page_ = page; }
  CodePage text_page() const { return text_page_; }

  void move(int row, int col);
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }

  const Cell& cell(int row, int col) const;
  // n characters of row `row` from `col` (cut at the right edge).
  std::string text(int row, int col, int n) const;
  std::string row_text(int row) const;
  // The 25 rows as text, one line each, for test failure messages.
  std::string dump() const;

 private:
  std::vector<Cell> cells_;
  ColorSet colors_;
  CodePage text_page_ = CodePage::cp437;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
};

// What shows the grid and gives keys.
class Display {
 public:
  virtual ~Display() = default;
  // Shows the screen as it stands (cursor included) and waits for one key.
  virtual int read_key(const Screen& screen) = 0;
  // Shows the screen without waiting (printing, pauses, the title screen's index build).
  virtual void show(const Screen& screen) = 0;
  // Shows the screen at the start of a counted pause of `counts`; the runtime does the
  // waiting. Displays that keep no record of pauses just show it.
  virtual void show_pause(const Screen& screen, long counts) {
    (void)counts;
    show(screen);
  }
  // At a loop turn: takes a pending Alt-C from the type-ahead, if that is what comes
  // next; any other pending key stays for READ.
  virtual bool take_alt_c() = 0;
  virtual void beep() = 0;
  // Whether the key read_key gave last is a byte of the nearest text of a typed character
  // the code page lacks (Ý comes as Y in code page 437), not a character typed as itself.
  virtual bool key_came_as_nearest() const { return false; }
};

// Thrown by the headless display when its script of keys has run out: the program
// unwinds (files closed properly) and the test reads what is left.
struct ScriptEnd {};

// The display of tests and benchmarks: keys from a script, the screen kept for reading.
// With the film on it also keeps every screen it is given, in order: one frame each time
// the program waits for a key, shows the screen without waiting, or starts a pause.
class HeadlessDisplay : public Display {
 public:
  // Runs when the program asks for the next key and the screen stands as it is now.
  using Check = std::function<void(const Screen&)>;

  struct Frame {
    enum class Kind { key, shown, pause };
    Kind kind = Kind::shown;
    Screen screen;
    long counts = 0;  // a pause's length in counts
    int key = -1;     // the key the program was given (none when the script had run dry)
  };

  void push_key(int k);
  void push_text(std::string_view text);  // each byte one key
  // The bytes of the nearest text of a character the code page lacks, each one key.
  void push_nearest(std::string_view text);
  // `check` runs when the program next waits for a key, before that key is taken.
  void at_next_key(Check check);

  int read_key(const Screen& screen) override;
  void show(const Screen& screen) override;
  void show_pause(const Screen& screen, long counts) override;
  bool take_alt_c() override;
  void beep() override { ++beeps_; }
  bool key_came_as_nearest() const override { return nearest_; }

  int beeps() const { return beeps_; }
  size_t keys_left() const { return keys_.size(); }
  long keys_read() const { return keys_read_; }
  // The screen as it was at the last read_key or show.
  const Screen& last_screen() const { return last_; }
  // Off by default, so long runs keep no screens.
  void keep_film(bool on) { keep_film_ = on; }
  const std::vector<Frame>& film() const { return film_; }

 private:
  void take(Frame::Kind kind, const Screen& screen, long counts = 0);

  struct Step {
    int key = 0;
    Check check;  // empty when none
    bool nearest = false;
  };
  std::deque<Step> keys_;
  std::vector<Check> pending_checks_;
  Screen last_;
  std::vector<Frame> film_;
  bool keep_film_ = false;
  long pause_ = -1;  // the length of the pause being shown, while show() runs for it
  int beeps_ = 0;
  long keys_read_ = 0;
  bool nearest_ = false;  // of the key read last
};

// The terminal display on ncursesw. Constructed once; gives the terminal back in its
// normal state when destroyed, at exit and on the fatal signals. It ends the program
// (ProgramQuit, common/program_quit.h) when its terminal is gone, as Q would, and on Ctrl-C or
// Alt-C typed while the terminal is too small, as A would.
std::unique_ptr<Display> make_terminal_display();

// A GET's target: a memory variable or a field of the current record.
struct GetTarget {
  enum class Kind { text_var, number_var, field };
  Kind kind = Kind::text_var;
  std::string* text = nullptr;
  double* number = nullptr;
  Table* table = nullptr;
  int field = -1;
};

inline GetTarget var(std::string& v) {
  return {GetTarget::Kind::text_var, &v, nullptr, nullptr, -1};
}
inline GetTarget var(double& v) { return {GetTarget::Kind::number_var, nullptr, &v, nullptr, -1}; }
// A field of `table`'s current record, by name; a name the table lacks edits nothing.
GetTarget field(Table& table, std::string_view name);

// Pending GETs, the format procedure, READ, CLEAR GETS, LASTKEY, SET BELL.
class Forms {
 public:
  Forms(Screen& screen, Display& display);

  // @ row,col GET target [PICTURE picture]: shown at once in the enhanced colour.
  void get(int row, int col, const GetTarget& target, std::string_view picture = {});
  // A one-key answer: a GET with the picture "X" that takes `letters`, the answers its
  // prompt names, only when typed as themselves. A key that is the nearest text of a
  // character the code page lacks (Ý as Y) and reads as one of them is any other key
  // instead: it fills the field with a blank.
  void get_answer(int row, int col, const GetTarget& target, std::string_view letters);
  // GET after SAY: the field starts one column after the cursor.
  void get(const GetTarget& target, std::string_view picture = {});
  // SET FORMAT TO proc; an empty function clears it.
  void set_format(std::function<void()> format) { format_ = std::move(format); }
  bool has_format() const { return static_cast<bool>(format_); }
  // READ: runs the format procedure first, then edits the pending fields in the order
  // issued. Returns LASTKEY. The cursor ends at 23,0.
  int read();
  // CLEAR GETS.
  void clear_gets();
  // CLEAR: the screen and the pending GETs.
  void clear();
  int lastkey() const { return lastkey_; }
  void set_bell(bool on) { bell_ = on; }
  bool bell() const { return bell_; }
  bool insert_mode() const { return insert_; }

  struct Get;

 private:
  Screen& screen_;
  Display& display_;
  std::vector<std::shared_ptr<Get>> gets_;
  std::function<void()> format_;
  int lastkey_ = 0;
  bool bell_ = true;
  bool insert_ = false;
};
