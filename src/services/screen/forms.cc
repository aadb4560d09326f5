// GET, READ and their companions. A GET remembers where its value lives and how it is
// shown; READ edits one field at a time with a FieldEditor and stores the field's text
// when the cursor leaves it, only when the text changed (so a field passed over keeps
// its stored bytes, a blank number stays blank in the file). A field whose width comes
// to 0, or a table field that does not exist, is nothing to edit and is not kept.
// A READ with no pending fields returns at once: nothing is drawn, LASTKEY stays.
#include <algorithm>
#include <cmath>
#include <set>

#include "common/values.h"
#include "services/screen/field_editor.h"
#include "services/screen/screen.h"
#include "services/table/table.h"

namespace {

constexpr int number_var_width = 10;

bool numeric_type(char type) { return type == 'N' || type == 'F'; }

// A number variable shows whole numbers as such and others with two decimals; the
// value is only replaced when the user changed the text, so nothing is lost by it.
int var_decimals(double v) { return v == std::floor(v) ? 0 : 2; }

std::string fit(std::string_view text, int width) {
  std::string out(text.substr(0, std::min<size_t>(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

}  // namespace

struct Forms::Get {
  int row = 0;
  int col = 0;
  GetTarget target;
  std::string picture;
  int width = 0;
  bool numeric = false;
  std::string answers;  // of a one-key answer: the letters taken only as typed

  // The code page of the value: its table's, or the screen's text page for a variable.
  CodePage page(const Screen& screen) const {
    if (target.kind == GetTarget::Kind::field) return target.table->code_page();
    return screen.text_page();
  }

  // The value as the field shows it.
  std::string shown() const {
    switch (target.kind) {
      case GetTarget::Kind::text_var:
        return fit(*target.text, width);
      case GetTarget::Kind::number_var:
        return str(*target.number, width, var_decimals(*target.number));
      case GetTarget::Kind::field: {
        const FieldSpec& desc = target.table->field_spec(target.field);
        if (numeric) return str(target.table->number(target.field), width, desc.decimals);
        return fit(target.table->text(target.field), width);
      }
    }
    return {};
  }

  // Stores the field's text; a character value longer than the field keeps its tail.
  void store(const std::string& text) const {
    switch (target.kind) {
      case GetTarget::Kind::text_var:
        if (target.text->size() > text.size()) {
          *target.text = text + target.text->substr(text.size());
        } else {
          *target.text = text;
        }
        return;
      case GetTarget::Kind::number_var:
        *target.number = val(text);
        return;
      case GetTarget::Kind::field:
        if (numeric) {
          target.table->put(target.field, val(text));
        } else {
          std::string old = target.table->text(target.field);
          target.table->put(target.field,
                            old.size() > text.size() ? text + old.substr(text.size()) : text);
        }
        return;
    }
  }
};

GetTarget field(Table& table, std::string_view name) {
  return {GetTarget::Kind::field, nullptr, nullptr, &table, table.field(name)};
}

Forms::Forms(Screen& screen, Display& display) : screen_(screen), display_(display) {}

void Forms::get(int row, int col, const GetTarget& target, std::string_view picture) {
  auto g = std::make_shared<Get>();
  g->row = row;
  g->col = col;
  g->target = target;
  g->picture = std::string(picture);
  switch (target.kind) {
    case GetTarget::Kind::text_var:
      if (!target.text) return;
      g->width = static_cast<int>(target.text->size());
      break;
    case GetTarget::Kind::number_var:
      if (!target.number) return;
      g->width = number_var_width;
      g->numeric = true;
      break;
    case GetTarget::Kind::field: {
      if (!target.table || target.field < 0 || target.field >= target.table->field_count()) return;
      const FieldSpec& desc = target.table->field_spec(target.field);
      if (desc.type == 'M') return;  // its bytes point into another file: not text to edit
      g->width = desc.width;
      g->numeric = numeric_type(desc.type);
      break;
    }
  }
  if (!g->picture.empty()) g->width = static_cast<int>(g->picture.size());
  if (g->width <= 0) return;
  screen_.write(row, col, g->shown(), screen_.colors().enhanced, g->page(screen_));
  gets_.push_back(std::move(g));
}

void Forms::get_answer(int row, int col, const GetTarget& target, std::string_view letters) {
  const size_t before = gets_.size();
  get(row, col, target, "X");
  if (gets_.size() > before) gets_.back()->answers = std::string(letters);
}

void Forms::get(const GetTarget& target, std::string_view picture) {
  get(screen_.cursor_row(), screen_.cursor_col() + 1, target, picture);
}

void Forms::clear_gets() { gets_.clear(); }

void Forms::clear() {
  screen_.clear();
  clear_gets();
}

namespace {

enum class Leave { next, previous, end };

struct Outcome {
  Leave leave;
  int key;
  bool keep;  // false when Esc took the field back to its value on entering
};

// One READ's editing of one field at a time.
struct Editing {
  Screen& screen;
  Display& display;
  bool bell;
  bool& insert;

  void show_insert() {
    screen.write(0, 60, insert ? "<insert>" : "        ", screen.colors().standard);
  }
  void beep() {
    if (bell) display.beep();
  }
  void draw(const Forms::Get& g, const std::string& text) {
    screen.write(g.row, g.col, text, screen.colors().enhanced, g.page(screen));
  }

  Outcome edit(const Forms::Get& g, FieldEditor& ed, bool first, bool last) {
    for (;;) {
      draw(g, ed.text());
      screen.move(g.row, g.col + ed.cursor());
      int k = display.read_key(screen);
      switch (k) {
        case key::enter:
          return {last ? Leave::end : Leave::next, k, true};
        case key::down:
          if (!last) return {Leave::next, k, true};
          break;
        case key::up:
          if (!first) return {Leave::previous, k, true};
          break;
        case key::page_up:
        case key::page_down:
        case key::ctrl_w:
          return {Leave::end, k, true};
        case key::esc:
          ed.reset();
          draw(g, ed.text());
          return {Leave::end, k, false};
        case key::left:
          ed.left();
          break;
        case key::right:
          ed.right();
          break;
        case key::home:
          ed.home();
          break;
        case key::end:
          ed.end();
          break;
        case key::backspace:
          ed.backspace();
          break;
        case key::del:
          ed.del();
          break;
        case key::ins:
          insert = !insert;
          show_insert();
          break;
        case key::resize:
          break;
        default:
          if (!key::is_char(k)) {
            beep();
            break;
          }
          // Ý come as Y is not the answer Y.
          if (display.key_came_as_nearest() &&
              g.answers.find(static_cast<char>(k)) != std::string::npos)
            k = ' ';
          switch (ed.type(static_cast<unsigned char>(k), insert)) {
            case FieldEditor::Typed::refused:
              beep();
              break;
            case FieldEditor::Typed::placed:
              break;
            case FieldEditor::Typed::filled:
              beep();
              return {last ? Leave::end : Leave::next, k, true};
          }
      }
    }
  }
};

}  // namespace

int Forms::read() {
  if (format_) format_();
  if (gets_.empty()) return lastkey_;
  Editing editing{screen_, display_, bell_, insert_};
  editing.show_insert();
  std::set<Table*> stored;
  size_t i = 0;
  for (;;) {
    const Get& g = *gets_[i];
    FieldEditor ed(g.shown(), g.picture, g.numeric);
    Outcome out = editing.edit(g, ed, i == 0, i + 1 == gets_.size());
    if (out.keep && ed.changed()) {
      g.store(ed.text());
      if (g.target.kind == GetTarget::Kind::field) stored.insert(g.target.table);
      editing.draw(g, g.shown());
    }
    if (out.leave == Leave::end) {
      lastkey_ = out.key;
      break;
    }
    i = out.leave == Leave::next ? i + 1 : i - 1;
  }
  for (Table* t : stored) t->sync();
  screen_.move(23, 0);
  return lastkey_;
}
