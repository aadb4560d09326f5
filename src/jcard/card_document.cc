#include "jcard/card_document.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace jcard {
namespace {

constexpr const char* family = "DejaVu Sans";
constexpr double pad = 3 * points_per_mm;         // between a panel's text and its folds and edges
constexpr double edge_pad = 1.5 * points_per_mm;  // across the narrow panels
constexpr double line_width = 0.3;                // the marks

// A size readable on the card, and where text too long stops shrinking.
struct TextStyle {
  bool bold;
  double size, smallest;
};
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

// One line of text in a layout of its own, laid out once at its style's size: what is set
// smaller is that layout drawn scaled (the metrics are unhinted, so a size is a scale),
// and only a line cut with an ellipsis is laid out again.
class Line {
 public:
  // `lines`: the text's line ends start new lines (each cut by itself when it is too
  // long), else the text is one line.
  Line(PangoContext* context, bool bold, bool lines = false)
      : layout_(pango_layout_new(context)),
        desc_(pango_font_description_from_string(family)),
        lines_(lines) {
    if (bold) pango_font_description_set_weight(desc_, PANGO_WEIGHT_BOLD);
    pango_layout_set_single_paragraph_mode(layout_, lines ? FALSE : TRUE);
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_font_features_new("liga=0, clig=0, dlig=0"));
    pango_layout_set_attributes(layout_, attributes);
    pango_attr_list_unref(attributes);
  }
  ~Line() {
    g_object_unref(layout_);
    pango_font_description_free(desc_);
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // Sets `text` at the style's size; gives its width there (its widest line's).
  double set(const std::string& text, const TextStyle& style) {
    style_ = style;
    scale_ = 1;
    size(style.size);
    pango_layout_set_width(layout_, -1);
    pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
    const std::string line = lines_ ? text : one_line(text);
    pango_layout_set_text(layout_, line.data(), static_cast<int>(line.size()));
    natural_ = extents().width;
    return natural_;
  }
  // The size the text needs to fit `width`: the style's, or smaller (widths grow with
  // the size; a quarter point below), down to the smallest.
  double size_to_fit(double width) const {
    if (natural_ <= width) return style_.size;
    return std::max(style_.smallest, std::floor(style_.size * width / natural_ * 4) / 4);
  }
  // At `points`, cut with an ellipsis when still wider than `width`.
  void fit(double points, double width) {
    scale_ = points / style_.size;
    const bool cut = natural_ * scale_ > width;
    pango_layout_set_width(layout_, cut ? static_cast<int>(width / scale_ * PANGO_SCALE) : -1);
    pango_layout_set_ellipsize(layout_, cut ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
  }
  void fit(double width) { fit(size_to_fit(width), width); }
  double height() const { return extents().height * scale_; }
  // Each run's glyphs straight to cairo, which maps them back to their characters from the
  // font's own table (the ligatures that could not be are turned off).
  void show(cairo_t* cr, double x, double y) const {
    if (scale_ != 1) {
      cairo_save(cr);
      cairo_translate(cr, x, y);
      cairo_scale(cr, scale_, scale_);
      x = y = 0;
    }
    // The runs in one font go out together.
    static thread_local std::vector<cairo_glyph_t> glyphs;
    glyphs.clear();
    cairo_scaled_font_t* font = nullptr;
    auto flush = [&] {
      if (glyphs.empty()) return;
      cairo_set_scaled_font(cr, font);
      cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
      glyphs.clear();
    };
    PangoLayoutIter* iter = pango_layout_get_iter(layout_);
    do {
      PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
      if (run == nullptr) continue;
      cairo_scaled_font_t* run_font =
          pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font));
      if (run_font != font) flush();
      font = run_font;
      PangoRectangle logical;
      pango_layout_iter_get_run_extents(iter, nullptr, &logical);
      const double left = x + static_cast<double>(logical.x) / PANGO_SCALE;
      const double baseline =
          y + static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
      int advance = 0;
      const PangoGlyphString* string = run->glyphs;
      for (int i = 0; i < string->num_glyphs; ++i) {
        const PangoGlyphInfo& g = string->glyphs[i];
        if (g.glyph != PANGO_GLYPH_EMPTY && (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0)
          glyphs.push_back({g.glyph,
                            left + static_cast<double>(advance + g.geometry.x_offset) / PANGO_SCALE,
                            baseline + static_cast<double>(g.geometry.y_offset) / PANGO_SCALE});
        advance += g.geometry.width;
      }
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    flush();
    if (scale_ != 1) cairo_restore(cr);
  }

 private:
  struct Extents {
    double width, height;
  };
  Extents extents() const {
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE,
            static_cast<double>(logical.height) / PANGO_SCALE};
  }
  void size(double points) {
    if (points == size_) return;
    size_ = points;
    pango_font_description_set_absolute_size(desc_, points * PANGO_SCALE);
    pango_layout_set_font_description(layout_, desc_);
  }
  PangoLayout* layout_;
  PangoFontDescription* desc_;
  TextStyle style_{};
  double size_ = 0, natural_ = 0, scale_ = 1;
  bool lines_;
};

}  // namespace

struct Document::Drawing {
  Flap flap;
  CardPanels card;
  std::vector<Box> places;
  size_t on_sheet = 0;
  Out out;
  bool failed = false;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  PangoFontMap* fonts = nullptr;
  PangoContext* context = nullptr;
  // The lines of a card, each laid out once a card.
  std::unique_ptr<Line> title, artist, side_one, side_two, spine, flap_number, inner_title;
  // The songs of each side, one to a line, and the two sides' first songs.
  std::unique_ptr<Line> flap_songs;
  std::array<std::unique_ptr<Line>, 2> sides;

  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<Drawing*>(closure);
    if (self->failed || !self->out(std::string_view(reinterpret_cast<const char*>(data), length))) {
      self->failed = true;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }

  void make_lines() {
    auto line = [&](bool bold) { return std::make_unique<Line>(context, bold); };
    title = line(true), artist = line(false), spine = line(false), flap_number = line(true);
    inner_title = line(true);
    side_one = line(true), side_two = line(true);
    side_one->set("Side One", heading_style);
    side_two->set("Side Two", heading_style);
    flap_songs = std::make_unique<Line>(context, false, true);
    for (auto& l : sides) l = std::make_unique<Line>(context, false, true);
  }

  // Sets `text` in `style` fitted to `width` and shows it; gives its height.
  double line(Line& l, const std::string& text, const TextStyle& style, double x, double y,
              double width) {
    l.set(text, style);
    l.fit(width);
    l.show(cr, x, y);
    return l.height();
  }

  void front(const Tape& tape, const Box& panel) {
    const double x = panel.x + pad, width = panel.width - 2 * pad;
    double y = panel.y + pad;
    y += line(*title, tape.title, title_style, x, y, width);
    y += line(*artist, tape.artist, artist_style, x, y, width) + 6;
    std::string text;
    for (size_t side = 0; side < 2; ++side) {
      text.clear();
      for (size_t k = side * 10; k < side * 10 + 10; ++k) {
        if (tape.songs[k].empty()) continue;
        if (!text.empty()) text += '\n';
        text += std::to_string(k % 10 + 1) + "  " + one_line(tape.songs[k]);
      }
      sides[side]->set(text, song_style);
    }
    const double gap = 6, column = (width - gap) / 2;
    const double size = songs_size(column);
    side(0, *side_one, x, y, column, size);
    side(1, *side_two, x + column + gap, y, column, size);
  }
  // One size for all the songs: the one the longest needs.
  double songs_size(double width) const {
    return std::min(sides[0]->size_to_fit(width), sides[1]->size_to_fit(width));
  }
  // A side's heading and its songs at `size`; gives where they end.
  double side(size_t which, const Line& heading, double x, double y, double width, double size) {
    heading.show(cr, x, y);
    y += heading.height() + 2;
    Line& songs = *sides[which];
    songs.fit(size, width);
    songs.show(cr, x, y);
    return y + songs.height();
  }
  // Lines reading along a narrow panel, top to bottom, centred across it.
  void along(const Box& panel, const std::vector<Line*>& lines) {
    const double length = panel.height - 2 * pad, across = panel.width - 2 * edge_pad;
    double total = 0;
    for (Line* l : lines) {
      l->fit(length);
      total += l->height();
    }
    cairo_save(cr);
    cairo_translate(cr, panel.right(), panel.y);
    cairo_rotate(cr, M_PI / 2);
    double y = edge_pad + std::max(0.0, (across - total) / 2);
    for (const Line* l : lines) {
      l->show(cr, pad, y);
      y += l->height();
    }
    cairo_restore(cr);
  }
  void inner(const Tape& tape, const Box& panel) {
    const double x = panel.x + pad, width = panel.width - 2 * pad;
    double y = panel.y + pad;
    y += line(*inner_title, tape.title, inner_title_style, x, y, width) + 4;
    const double size = songs_size(width);
    y = side(0, *side_one, x, y, width, size) + 4;
    side(1, *side_two, x, y, width, size);
  }

  void marks(const Box& at) {
    const double reach = mark_gap + mark_length;
    for (const double x : {at.x, at.right()}) {
      const double outward = x == at.x ? -1 : 1;
      for (const double y : {at.y, at.bottom()}) {
        const double up = y == at.y ? -1 : 1;
        cairo_move_to(cr, x + outward * mark_gap, y);
        cairo_line_to(cr, x + outward * reach, y);
        cairo_move_to(cr, x, y + up * mark_gap);
        cairo_line_to(cr, x, y + up * reach);
      }
    }
    std::vector<double> folds = {card.spine.x, card.front.x};
    if (flap == Flap::extended) folds.push_back(card.inner.x);
    for (const double fold : folds) {
      for (const double y : {at.y - mark_gap, at.bottom() + mark_gap}) {
        cairo_move_to(cr, at.x + fold, y);
        cairo_line_to(cr, at.x + fold, y + (y < at.y ? -mark_length : mark_length));
      }
    }
    cairo_set_line_width(cr, line_width);
    cairo_stroke(cr);
  }

  void card_at(const Tape& tape, const Box& at) {
    auto placed = [&](const Box& panel) {
      return Box{at.x + panel.x, at.y + panel.y, panel.width, panel.height};
    };
    marks(at);
    front(tape, placed(card.front));
    const std::string number = std::to_string(tape.number);
    spine->set(number + "   " + tape.title + "   " + tape.artist, spine_style);
    along(placed(card.spine), {spine.get()});
    flap_number->set(number, flap_number_style);
    flap_songs->set("A  " + one_line(tape.songs[0]) + "\nB  " + one_line(tape.songs[10]),
                    flap_song_style);
    along(placed(card.flap), {flap_number.get(), flap_songs.get()});
    if (flap == Flap::extended) inner(tape, placed(card.inner));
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
  d.fonts = pango_cairo_font_map_new();
  d.context = pango_font_map_create_context(d.fonts);
  // Metrics as the font has them, not as a screen's pixels would round them.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(d.context, options);
  cairo_font_options_destroy(options);
  d.make_lines();
}

Document::~Document() {
  Drawing& d = *drawing_;
  d.title.reset(), d.artist.reset(), d.side_one.reset(), d.side_two.reset(), d.spine.reset();
  d.flap_number.reset(), d.inner_title.reset();
  d.flap_songs.reset();
  for (auto& l : d.sides) l.reset();
  g_object_unref(d.context);
  g_object_unref(d.fonts);
  if (d.cr != nullptr) cairo_destroy(d.cr);
  cairo_surface_destroy(d.surface);
}

void Document::add(const Tape& tape) {
  Drawing& d = *drawing_;
  if (d.failed || d.places.empty()) return;
  if (d.on_sheet == d.places.size()) {
    cairo_show_page(d.cr);
    d.on_sheet = 0;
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
  return !d.failed && !d.places.empty() && cairo_surface_status(d.surface) == CAIRO_STATUS_SUCCESS;
}

}  // namespace jcard
