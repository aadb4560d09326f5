// Text for the cards, shaped by Pango once and kept: a song, a title or an artist that
// many tapes share is shaped the first time it is set and drawn from what was kept after.
// A line is made of pieces (a song's number and the song) shaped apart; only a line cut
// with an ellipsis is shaped whole, and a line wrapped keeps its leading pieces and wraps
// its last one (a song under its number) onto as many lines as it needs. The metrics are unhinted,
// so a size is a scale: a text set smaller is its shape at its style's size, drawn scaled.
#pragma once
#ifndef SPOOL_JCARD_INTERNAL
#error "internal to the jcard service: include jcard/card_document.h"
#endif

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoAttrList PangoAttrList;

namespace jcard {

// How a piece too wide for its room is broken into lines: not at all, between words where
// it can (else between letters), or between any two letters.
enum class Wrap { none, words, letters };

// A size readable on the card, and where text too long stops shrinking.
struct TextStyle {
  bool bold;
  double size, smallest;
};

// One piece of a line in one style at its size: its glyphs, placed in Pango units from
// the piece's left end (x) and its first baseline (y), the font of each run of them, and
// the piece's logical width, first line's ascent and whole height (a wrapped piece is
// several lines high).
struct Shaped {
  struct Glyph {
    uint32_t index;
    int32_t x, y;
  };
  struct Run {
    cairo_scaled_font_t* font;
    uint32_t end;  // the glyphs up to here
  };
  std::vector<Glyph> glyphs;
  std::vector<Run> runs;
  int width = 0, ascent = 0, height = 0;
};

class Shaper {
 public:
  Shaper();
  ~Shaper();
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;

  // `text` (one line, no control characters) in `style`, cut with an ellipsis when wider
  // than `limit` Pango units (-1: never), or as `wrap` says broken into lines no wider than
  // `limit`. Kept when `keep`, else laid
  // out each time (text that hardly comes twice, as tape numbers). Valid until the next
  // `start_card`.
  const Shaped& shape(std::string_view text, const TextStyle& style, int limit, bool keep,
                      Wrap wrap = Wrap::none);
  // Between two cards: lets go of the shapes laid out once and, when the kept ones have grown
  // past their bound, of those not used since the last time they did.
  void start_card();

  // The two ways a piece is laid out: a line neither cut nor wrapped is shaped item by item
  // as a layout shapes it, without the layout's line breaking, which it does not need;
  // anything else in a whole layout. Public for the test that proves the first gives what
  // the second would.
  Shaped& shape_line(std::string_view text, const TextStyle& style, Shaped& out);
  Shaped& lay_out_in_layout(std::string_view text, const TextStyle& style, int limit, Wrap wrap,
                            Shaped& out);

 private:
  Shaped& lay_out(std::string_view text, const TextStyle& style, int limit, Wrap wrap, Shaped& out);

  PangoFontMap* fonts_;
  PangoContext* context_;
  PangoLayout* layouts_[2];  // regular, bold
  double sizes_[2] = {0, 0};
  std::map<std::pair<bool, double>, PangoAttrList*> line_attributes_;  // by style: bold, size
  std::unordered_map<std::string, Shaped> kept_, short_;
  std::unordered_map<std::string, Shaped> older_;  // the generation before, let go at the next
  std::deque<Shaped> once_;
  std::unordered_set<cairo_scaled_font_t*> held_;  // the runs' fonts, alive while kept
  std::string key_;
};

// Lines of text in one style, one under the other, fitted to a width.
class Text {
 public:
  // Text of one line without control characters; `by_letter` for text that hardly comes
  // twice and whose letters are set side by side without kerning (a tape's number: its
  // digits are shaped one by one, each kept).
  struct Piece {
    std::string_view text;
    bool by_letter = false;
  };
  void clear(const TextStyle& style);
  void add_line(Shaper& shaper, std::initializer_list<Piece> pieces);
  bool empty() const { return used_ == 0; }

  // The widest line at the style's size, in points.
  double natural() const { return static_cast<double>(widest_) / scale_unit; }
  // The size the text needs to fit `width`: the style's, or smaller (widths grow with the
  // size; a quarter point below), down to the smallest.
  double size_to_fit(double width) const;
  // At `points`, each line still wider than `width` cut with an ellipsis; once after the
  // lines are added (a line cut stays cut).
  void fit(Shaper& shaper, double points, double width);
  void fit(Shaper& shaper, double width) { fit(shaper, size_to_fit(width), width); }
  // True when every line fits `width` at `points` as it is.
  bool fits(double points, double width) const { return natural() * points / style_.size <= width; }
  // At `points`, each line still wider than `width` wrapped: its last piece broken into
  // lines beside its leading pieces; once after the lines are added. False when a line
  // could not be made to fit (its leading pieces alone too wide).
  bool wrap(Shaper& shaper, double points, double width, Wrap how);
  // The height at `points`, before any line is cut or wrapped.
  double height_at(double points) const { return height() / scale_ * points / style_.size; }
  double height() const;
  // Each run's glyphs straight to cairo, the runs in one font together.
  void show(cairo_t* cr, double x, double y) const;

 private:
  static constexpr double scale_unit = 1024;  // Pango units a point
  struct Line {
    std::vector<const Shaped*> pieces;
    std::string text;  // the pieces together, shaped whole when the line is cut
    size_t last = 0;   // where the last piece's text starts in `text`
    int width = 0, ascent = 0, descent = 0;
    bool keep = true;
  };
  static void measure(Line& line);

  TextStyle style_{};
  std::vector<Line> lines_;
  size_t used_ = 0;
  int widest_ = 0;
  double scale_ = 1;
};

}  // namespace jcard
