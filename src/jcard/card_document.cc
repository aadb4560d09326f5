#include "jcard/card_document.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "jcard/shaped_text.h"

namespace jcard {
namespace {

constexpr double pad = 3 * points_per_mm;         // between a panel's text and its folds and edges
constexpr double edge_pad = 1.5 * points_per_mm;  // across the narrow panels
constexpr double line_width = 0.3;                // the marks

constexpr TextStyle title_style{true, 16, 7}, artist_style{false, 11, 6}, heading_style{true, 7, 7},
    song_style{false, 7, 5}, spine_style{false, 9, 5}, flap_number_style{true, 7, 5},
    flap_song_style{false, 6.5, 5}, inner_title_style{true, 10, 6};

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
  Flap flap;
  CardPanels card;
  std::vector<Box> places;
  size_t on_sheet = 0;
  Out out;
  bool failed = false;
  std::exception_ptr thrown;  // by `out`
  cairo_surface_t* surface = nullptr;
  cairo_surface_t* marks = nullptr;
  cairo_t* cr = nullptr;
  Shaper shaper;
  // The texts of a card, set again for each card from what the shaper keeps.
  Text title, artist, side_one, side_two, spine, flap_number, inner_title, flap_songs;
  std::array<Text, 2> sides;

  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<Drawing*>(closure);
    if (self->failed) return CAIRO_STATUS_WRITE_ERROR;
    // Nothing thrown may pass through cairo: it is caught here and thrown again past it.
    try {
      if (self->out(std::string_view(reinterpret_cast<const char*>(data), length)))
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
      self->thrown = std::current_exception();
    }
    self->failed = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  void throw_what_out_threw() {
    if (thrown) std::rethrow_exception(std::exchange(thrown, nullptr));
  }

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
    const double gap = 6, column = (width - gap) / 2;
    const double size = songs_size(column);
    side(0, side_one, x, y, column, size);
    side(1, side_two, x + column + gap, y, column, size);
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
  // One size for all the songs: the one the longest needs.
  double songs_size(double width) const {
    return std::min(sides[0].size_to_fit(width), sides[1].size_to_fit(width));
  }
  // A side's heading and its songs at `size`; gives where they end.
  double side(size_t which, const Text& heading, double x, double y, double width, double size) {
    heading.show(cr, x, y);
    y += heading.height() + 2;
    Text& songs = sides[which];
    songs.fit(shaper, size, width);
    songs.show(cr, x, y);
    return y + songs.height();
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
    const double size = songs_size(width);
    y = side(0, side_one, x, y, width, size) + 4;
    side(1, side_two, x, y, width, size);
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
    const double reach = mark_gap + mark_length;
    for (const double x : {at.x, at.right()}) {
      const double outward = x == at.x ? -1 : 1;
      for (const double y : {at.y, at.bottom()}) {
        const double up = y == at.y ? -1 : 1;
        cairo_move_to(into, x + outward * mark_gap, y);
        cairo_line_to(into, x + outward * reach, y);
        cairo_move_to(into, x, y + up * mark_gap);
        cairo_line_to(into, x, y + up * reach);
      }
    }
    std::vector<double> folds = {card.spine.x, card.front.x};
    if (flap == Flap::extended) folds.push_back(card.inner.x);
    for (const double fold : folds) {
      for (const double y : {at.y - mark_gap, at.bottom() + mark_gap}) {
        cairo_move_to(into, at.x + fold, y);
        cairo_line_to(into, at.x + fold, y + (y < at.y ? -mark_length : mark_length));
      }
    }
    cairo_set_line_width(into, line_width);
    cairo_stroke(into);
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
    : drawing_(std::make_unique<Drawing>()) {
  Drawing& d = *drawing_;
  d.flap = flap;
  d.card = card_panels(flap);
  d.places = sheet_cards(sheet_width, sheet_height, flap);
  d.out = std::move(out);
  d.surface = cairo_pdf_surface_create_for_stream(Drawing::write, &d, sheet_width, sheet_height);
  cairo_pdf_surface_set_metadata(d.surface, CAIRO_PDF_METADATA_TITLE, "J-cards");
  cairo_pdf_surface_set_metadata(d.surface, CAIRO_PDF_METADATA_CREATOR, "SpoolChronicle");
  d.cr = cairo_create(d.surface);
  cairo_set_source_rgb(d.cr, 0, 0, 0);
  d.make_marks();
}

Document::~Document() {
  Drawing& d = *drawing_;
  if (d.cr != nullptr) cairo_destroy(d.cr);
  cairo_surface_destroy(d.surface);
  cairo_surface_destroy(d.marks);
}

void Document::add(const Tape& tape) {
  Drawing& d = *drawing_;
  if (d.failed || d.places.empty()) return;
  if (d.on_sheet == d.places.size()) {
    cairo_show_page(d.cr);
    d.on_sheet = 0;
    d.throw_what_out_threw();
  }
  d.card_at(tape, d.places[d.on_sheet++]);
}

bool Document::finish() {
  Drawing& d = *drawing_;
  if (d.cr == nullptr) return !d.failed;
  if (d.on_sheet > 0) cairo_show_page(d.cr);
  cairo_destroy(d.cr);
  d.cr = nullptr;
  cairo_surface_finish(d.surface);
  d.throw_what_out_threw();
  return !d.failed && !d.places.empty() && cairo_surface_status(d.surface) == CAIRO_STATUS_SUCCESS;
}

}  // namespace jcard
