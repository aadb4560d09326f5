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
  PangoLayout* layout = nullptr;
  PangoFontDescription* regular = nullptr;
  PangoFontDescription* bold = nullptr;

  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<Drawing*>(closure);
    if (self->failed || !self->out(std::string_view(reinterpret_cast<const char*>(data), length))) {
      self->failed = true;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }

  // The size `text` fits `width` at, from the style's down to its smallest.
  double size_for(const std::string& text, const TextStyle& style, double width) {
    fit(one_line(text), style, width);
    return pango_font_description_get_size(style.bold ? bold : regular) /
           static_cast<double>(PANGO_SCALE);
  }
  // Sets `text` on one line in `style`, at its size or smaller down to its smallest, and
  // cut with an ellipsis there when it is still wider than `width`. Gives the line's height.
  double fit(const std::string& text, const TextStyle& style, double width) {
    PangoFontDescription* desc = style.bold ? bold : regular;
    pango_layout_set_width(layout, -1);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    auto measure = [&](double size) {
      pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
      pango_layout_set_font_description(layout, desc);
      PangoRectangle logical;
      pango_layout_get_extents(layout, nullptr, &logical);
      return static_cast<double>(logical.width) / PANGO_SCALE;
    };
    double size = style.size;
    double wide = measure(size);
    if (wide > width) {
      // Text widths grow with the size: the size that fits, to a quarter point below.
      size = std::max(style.smallest, std::floor(size * width / wide * 4) / 4);
      wide = measure(size);
      for (int tries = 0; wide > width && size > style.smallest && tries < 8; ++tries)
        wide = measure(size = std::max(style.smallest, size - 0.25));
      if (wide > width) {
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
      }
    }
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return static_cast<double>(logical.height) / PANGO_SCALE;
  }
  void show(double x, double y) {
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
  }
  // Gives the height of the line set.
  double line(const std::string& text, const TextStyle& style, double x, double y, double width) {
    const double height = fit(one_line(text), style, width);
    show(x, y);
    return height;
  }

  void front(const Tape& tape, const Box& panel) {
    const double x = panel.x + pad, width = panel.width - 2 * pad;
    double y = panel.y + pad;
    y += line(tape.title, title_style, x, y, width);
    y += line(tape.artist, artist_style, x, y, width) + 6;
    const double gap = 6, column = (width - gap) / 2;
    const TextStyle style = songs_style(tape, column);
    songs(tape, 0, "Side One", x, y, column, style);
    songs(tape, 10, "Side Two", x + column + gap, y, column, style);
  }
  // One size for all the songs: the one the longest needs.
  TextStyle songs_style(const Tape& tape, double width) {
    TextStyle style = song_style;
    for (int k = 0; k < 20; ++k)
      style.size = std::min(style.size, size_for(song_text(tape, k), song_style, width));
    return style;
  }
  static std::string song_text(const Tape& tape, int k) {
    return std::to_string(k % 10 + 1) + "  " + tape.songs[static_cast<size_t>(k)];
  }
  // A side's heading and its songs, each with its number; gives where they end.
  double songs(const Tape& tape, int first, const char* heading, double x, double y, double width,
               const TextStyle& style) {
    y += line(heading, heading_style, x, y, width) + 2;
    for (int k = first; k < first + 10; ++k) {
      if (tape.songs[static_cast<size_t>(k)].empty()) continue;
      line(song_text(tape, k), style, x, y, width);
      y += song_style.size * 1.25;
    }
    return y;
  }
  // Lines reading along a narrow panel, top to bottom, centred across it.
  void along(const Box& panel, const std::vector<std::pair<std::string, TextStyle>>& lines) {
    const double length = panel.height - 2 * pad, across = panel.width - 2 * edge_pad;
    double total = 0;
    for (const auto& [text, style] : lines) total += fit(one_line(text), style, length);
    cairo_save(cr);
    cairo_translate(cr, panel.right(), panel.y);
    cairo_rotate(cr, M_PI / 2);
    double y = edge_pad + std::max(0.0, (across - total) / 2);
    for (const auto& [text, style] : lines) {
      const double height = fit(one_line(text), style, length);
      show(pad, y);
      y += height;
    }
    cairo_restore(cr);
  }
  void inner(const Tape& tape, const Box& panel) {
    const double x = panel.x + pad, width = panel.width - 2 * pad;
    double y = panel.y + pad;
    y += line(tape.title, inner_title_style, x, y, width) + 4;
    const TextStyle style = songs_style(tape, width);
    y = songs(tape, 0, "Side One", x, y, width, style) + 4;
    songs(tape, 10, "Side Two", x, y, width, style);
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
    along(placed(card.spine), {{number + "   " + tape.title + "   " + tape.artist, spine_style}});
    along(placed(card.flap), {{number, flap_number_style},
                              {"A  " + tape.songs[0], flap_song_style},
                              {"B  " + tape.songs[10], flap_song_style}});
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
  d.layout = pango_layout_new(d.context);
  pango_layout_set_single_paragraph_mode(d.layout, TRUE);
  d.regular = pango_font_description_from_string(family);
  d.bold = pango_font_description_copy(d.regular);
  pango_font_description_set_weight(d.bold, PANGO_WEIGHT_BOLD);
}

Document::~Document() {
  Drawing& d = *drawing_;
  pango_font_description_free(d.regular);
  pango_font_description_free(d.bold);
  g_object_unref(d.layout);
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
