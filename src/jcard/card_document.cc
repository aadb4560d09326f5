#include "jcard/card_document.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "jcard/cut_marks.h"
#include "jcard/pdf_stream.h"
#include "jcard/shaped_text.h"

namespace jcard {
namespace {

constexpr double pad = 3 * points_per_mm;         // between a panel's text and its folds and edges
constexpr double edge_pad = 1.5 * points_per_mm;  // across the narrow panels
constexpr double column_gap = 6, stack_gap = 4;   // between the sides, across and down
constexpr std::array<double, 2> fold_dash = {1.2, 0.9};  // on, off

constexpr TextStyle title_style{true, 16, 7}, artist_style{false, 11, 6}, heading_style{true, 7, 7},
    song_style{false, 7, 6}, spine_style{false, 9, 5}, flap_number_style{true, 7, 5},
    flap_song_style{false, 6.5, 6}, inner_title_style{true, 10, 6};

// The text as one line: control characters, which no font shows, become blanks.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

// The songs' numbers, shaped apart from the songs so that a song is shaped once for any
// place on a side.
constexpr std::string_view song_numbers[] = {"1  ", "2  ", "3  ", "4  ", "5  ",
                                             "6  ", "7  ", "8  ", "9  ", "10  "};

}  // namespace

struct Document::Drawing {
  Drawing(double sheet_width, double sheet_height, Out out)
      : pdf(sheet_width, sheet_height, "J-cards", std::move(out)), cr(pdf.cr()) {}
  Flap flap = Flap::standard;
  CardPanels card;
  std::vector<Box> places;
  size_t on_sheet = 0;
  PdfStream pdf;
  cairo_t* cr;
  cairo_surface_t* marks = nullptr;
  Shaper shaper;
  // The texts of a card, set again for each card from what the shaper keeps.
  Text title, artist, side_one, side_two, spine, flap_number, inner_title, flap_songs;
  std::array<Text, 2> sides;

  void set(Text& t, const TextStyle& style, std::initializer_list<Text::Piece> pieces) {
    t.clear(style);
    t.add_line(shaper, pieces);
  }

  // Sets `text` in `style` fitted to `width` and shows it; gives its height.
  double line(Text& t, const std::string& text, const TextStyle& style, double x, double y,
              double width) {
    set(t, style, {{one_line(text)}});
    t.fit(shaper, width);
    t.show(cr, x, y);
    return t.height();
  }

  void front(const Tape& tape, const Box& panel) {
    const double x = panel.x + pad, width = panel.width - 2 * pad;
    double y = panel.y + pad;
    y += line(title, tape.title, title_style, x, y, width);
    y += line(artist, tape.artist, artist_style, x, y, width) + 6;
    songs_in(tape, {x, y, width, panel.bottom() - pad - y});
  }
  // Each side's songs, one to a line with its number.
  void set_sides(const Tape& tape) {
    std::string song;
    for (size_t which = 0; which < 2; ++which) {
      Text& t = sides[which];
      t.clear(song_style);
      for (size_t k = which * 10; k < which * 10 + 10; ++k) {
        if (tape.songs[k].empty()) continue;
        song = one_line(tape.songs[k]);
        t.add_line(shaper, {{song_numbers[k % 10]}, {song}});
      }
      if (t.empty()) t.add_line(shaper, {{""}});
    }
  }
  // Both sides' songs inside `area`, every song whole. Side by side, each side at the size
  // its own longest song needs; else one side above the other across the area; else, at
  // the smallest size, the songs too long for a line wrapped under their numbers, side by
  // side or one above the other, whichever the area holds: between words, else between any
  // letters, which fills the lines best. Only when none of these fits are songs cut with an
  // ellipsis.
  void songs_in(const Tape& tape, const Box& area) {
    const double column = (area.width - column_gap) / 2, head = side_one.height() + 2;
    std::array<double, 2> sizes{};
    auto tall = [&](bool stacked, auto height_of) {
      return stacked ? 2 * head + height_of(0) + stack_gap + height_of(1)
                     : head + std::max(height_of(0), height_of(1));
    };
    for (const bool stacked : {false, true}) {
      const double width = stacked ? area.width : column;
      bool whole = true;
      for (size_t which = 0; which < 2; ++which) {
        sizes[which] = sides[which].size_to_fit(width);
        whole = whole && sides[which].fits(sizes[which], width);
      }
      if (whole &&
          tall(stacked, [&](size_t w) { return sides[w].height_at(sizes[w]); }) <= area.height) {
        for (size_t which = 0; which < 2; ++which) sides[which].fit(shaper, sizes[which], width);
        show_sides(area, stacked);
        return;
      }
    }
    for (const Wrap how : {Wrap::words, Wrap::letters}) {
      for (const bool stacked : {false, true}) {
        const double width = stacked ? area.width : column;
        set_sides(tape);
        bool whole = true;
        for (size_t which = 0; which < 2; ++which)
          whole = sides[which].wrap(shaper, sides[which].size_to_fit(width), width, how) && whole;
        if (whole && tall(stacked, [&](size_t w) { return sides[w].height(); }) <= area.height) {
          show_sides(area, stacked);
          return;
        }
      }
    }
    set_sides(tape);
    for (Text& songs : sides) songs.fit(shaper, column);
    show_sides(area, false);
  }
  // The two sides as fitted, with their headings, side by side or one above the other.
  void show_sides(const Box& area, bool stacked) {
    const double column = (area.width - column_gap) / 2;
    double y = area.y;
    for (size_t which = 0; which < 2; ++which) {
      const Text& heading = which == 0 ? side_one : side_two;
      const double x = stacked || which == 0 ? area.x : area.x + column + column_gap;
      const double top = stacked ? y : area.y;
      heading.show(cr, x, top);
      sides[which].show(cr, x, top + heading.height() + 2);
      y = top + heading.height() + 2 + sides[which].height() + stack_gap;
    }
  }
  // Lines reading along a narrow panel, top to bottom, centred across it.
  void along(const Box& panel, std::initializer_list<Text*> texts) {
    const double length = panel.height - 2 * pad, across = panel.width - 2 * edge_pad;
    double total = 0;
    for (Text* t : texts) {
      t->fit(shaper, length);
      total += t->height();
    }
    cairo_save(cr);
    cairo_translate(cr, panel.right(), panel.y);
    cairo_rotate(cr, M_PI / 2);
    double y = edge_pad + std::max(0.0, (across - total) / 2);
    for (const Text* t : texts) {
      t->show(cr, pad, y);
      y += t->height();
    }
    cairo_restore(cr);
  }
  void inner(const Tape& tape, const Box& panel) {
    const double x = panel.x + pad, width = panel.width - 2 * pad;
    double y = panel.y + pad;
    y += line(inner_title, tape.title, inner_title_style, x, y, width) + 4;
    songs_in(tape, {x, y, width, panel.bottom() - pad - y});
  }

  // A card's cut and fold marks, drawn once into a picture that each card shows: the
  // document holds them once, not once a card.
  void make_marks() {
    const double reach = mark_gap + mark_length;
    const cairo_rectangle_t extents{-reach, -reach, card.width + 2 * reach,
                                    card.height + 2 * reach};
    marks = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    cairo_t* m = cairo_create(marks);
    cairo_set_source_rgb(m, 0, 0, 0);
    draw_marks(m);
    cairo_destroy(m);
  }
  void draw_marks(cairo_t* into) const {
    const Box at{0, 0, card.width, card.height};
    stroke_cut_marks(into, at);
    // The fold marks dashed, so that they are never taken for cut marks.
    std::vector<double> folds = {card.spine.x, card.front.x};
    if (flap == Flap::extended) folds.push_back(card.inner.x);
    for (const double fold : folds) {
      for (const double y : {at.y - mark_gap, at.bottom() + mark_gap}) {
        cairo_move_to(into, at.x + fold, y);
        cairo_line_to(into, at.x + fold, y + (y < at.y ? -mark_length : mark_length));
      }
    }
    cairo_set_line_width(into, mark_line_width);
    cairo_set_dash(into, fold_dash.data(), static_cast<int>(fold_dash.size()), 0);
    cairo_stroke(into);
    cairo_set_dash(into, nullptr, 0, 0);
  }

  void card_at(const Tape& tape, const Box& at) {
    auto placed = [&](const Box& panel) {
      return Box{at.x + panel.x, at.y + panel.y, panel.width, panel.height};
    };
    shaper.start_card();
    set(side_one, heading_style, {{"Side One"}});
    set(side_two, heading_style, {{"Side Two"}});
    set_sides(tape);
    cairo_set_source_surface(cr, marks, at.x, at.y);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    front(tape, placed(card.front));
    const std::string number = std::to_string(tape.number), title_text = one_line(tape.title),
                      artist_text = one_line(tape.artist);
    set(spine, spine_style, {{number, true}, {"   "}, {title_text}, {"   "}, {artist_text}});
    along(placed(card.spine), {&spine});
    set(flap_number, flap_number_style, {{number, true}});
    const std::string first = one_line(tape.songs[0]), second = one_line(tape.songs[10]);
    flap_songs.clear(flap_song_style);
    flap_songs.add_line(shaper, {{"A  "}, {first}});
    flap_songs.add_line(shaper, {{"B  "}, {second}});
    along(placed(card.flap), {&flap_number, &flap_songs});
    if (flap == Flap::extended) {
      // The sides fitted again to the inner flap's width, from their natural widths.
      set_sides(tape);
      inner(tape, placed(card.inner));
    }
  }
};

Document::Document(double sheet_width, double sheet_height, Flap flap, Out out)
    : drawing_(std::make_unique<Drawing>(sheet_width, sheet_height, std::move(out))) {
  Drawing& d = *drawing_;
  d.flap = flap;
  d.card = card_panels(flap);
  d.places = sheet_cards(sheet_width, sheet_height, flap);
  d.make_marks();
}

Document::~Document() { cairo_surface_destroy(drawing_->marks); }

void Document::add(const Tape& tape) {
  Drawing& d = *drawing_;
  if (d.pdf.failed() || d.places.empty()) return;
  if (d.on_sheet == d.places.size()) {
    d.on_sheet = 0;
    d.pdf.next_sheet();
  }
  d.card_at(tape, d.places[d.on_sheet++]);
}

bool Document::finish() {
  Drawing& d = *drawing_;
  return d.pdf.finish(d.on_sheet > 0) && !d.places.empty();
}

}  // namespace jcard
