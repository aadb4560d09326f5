#include "jcard/label_document.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "jcard/cut_marks.h"
#include "jcard/pdf_stream.h"
#include "jcard/shaped_text.h"

namespace jcard {
namespace {

constexpr double pad = 2.5 * points_per_mm;  // between the text and the label's edge
constexpr double window_gap = 2;             // between the text and the window
constexpr double column_gap = 6;

constexpr TextStyle title_style{true, 10, 7}, artist_style{false, 8, 6}, song_style{false, 7, 6},
    letter_style{true, 22, 8}, number_style{true, 12, 6};

constexpr std::string_view song_numbers[] = {"1  ", "2  ", "3  ", "4  ", "5  ",
                                             "6  ", "7  ", "8  ", "9  ", "10  "};
constexpr std::string_view side_letters[] = {"A", "B"};

std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

}  // namespace

struct LabelDocument::Drawing {
  Drawing(const LabelSheet& s, Out out)
      : sheet(s), pdf(s.width, s.height, "Shell labels", std::move(out)), cr(pdf.cr()) {}
  LabelSheet sheet;
  std::vector<Box> places;
  size_t next = 0;
  bool drawn = false;  // on the sheet in hand
  PdfStream pdf;
  cairo_t* cr;
  Shaper shaper;
  Text title, artist, letter, number, probe;
  std::array<Text, 2> columns;

  // Sets one line fitted to `width`; gives its height and the width it takes.
  std::pair<double, double> set_line(Text& t, const std::string& text, const TextStyle& style,
                                     double width) {
    t.clear(style);
    t.add_line(shaper, {{text}});
    const double size = t.size_to_fit(width);
    t.fit(shaper, size, width);
    return {t.height(), std::min(width, t.natural() * size / style.size)};
  }

  // The side's songs in two columns inside `band`, the first ones first, as many as fit:
  // all at the size the longest needs, down to the smallest that still holds them.
  void songs(const Tape& tape, size_t side, const Box& band) {
    std::vector<size_t> shown;
    for (size_t k = side * 10; k < side * 10 + 10; ++k)
      if (!tape.songs[k].empty()) shown.push_back(k);
    if (shown.empty() || band.height <= 0) return;
    const double width = (band.width - column_gap) / 2;
    probe.clear(song_style);
    probe.add_line(shaper, {{song_numbers[9]}, {"Ag"}});
    const double line_per_point = probe.height_at(1);
    std::string text;
    // The size each song's line needs, the smallest of them for all.
    double size = song_style.size;
    for (const size_t k : shown) {
      text = one_line(tape.songs[k]);
      probe.clear(song_style);
      probe.add_line(shaper, {{song_numbers[k % 10]}, {text}});
      size = std::min(size, probe.size_to_fit(width));
    }
    const size_t rows_wanted = (shown.size() + 1) / 2;
    const double fits_rows = band.height / (line_per_point * size);
    if (fits_rows < static_cast<double>(rows_wanted))
      size = std::max(
          song_style.smallest,
          std::floor(band.height / (line_per_point * static_cast<double>(rows_wanted)) * 4) / 4);
    const size_t rows =
        std::min(rows_wanted, static_cast<size_t>(band.height / (line_per_point * size) + 1e-9));
    if (rows == 0) return;
    shown.resize(std::min(shown.size(), 2 * rows));
    for (size_t c = 0; c < 2; ++c) {
      Text& column = columns[c];
      column.clear(song_style);
      for (size_t i = c * rows; i < std::min(shown.size(), (c + 1) * rows); ++i) {
        text = one_line(tape.songs[shown[i]]);
        column.add_line(shaper, {{song_numbers[shown[i] % 10]}, {text}});
      }
      if (column.empty()) continue;
      column.fit(shaper, size, width);
      column.show(cr, band.x + static_cast<double>(c) * (width + column_gap), band.y);
    }
  }

  void label(const Tape& tape, size_t side, const Box& at) {
    shaper.start_card();
    if (sheet.cut_marks) stroke_cut_marks(cr, at);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Below the band: the window, or where it would be.
    const Box window =
        sheet.window.width > 0
            ? sheet.window
            : Box{at.width / 2, at.height - (3 + 14) * points_per_mm, 0, 14 * points_per_mm};
    const double x = at.x + pad, width = at.width - 2 * pad, bottom = at.bottom() - pad;
    double y = at.y + pad;
    y += set_line(title, one_line(tape.title), title_style, width).first;
    title.show(cr, x, y - title.height());
    y += set_line(artist, one_line(tape.artist), artist_style, width).first;
    artist.show(cr, x, y - artist.height());
    y += 2;
    songs(tape, side, {x, y, width, at.y + window.y - window_gap - y});
    // Beside the window: the side's letter on the left, the tape's number on the right,
    // both standing on the label's bottom margin.
    const double left_room = window.x - window_gap - pad;
    const double letter_height =
        set_line(letter, std::string(side_letters[side]), letter_style, left_room).first;
    letter.show(cr, x, std::max(at.y + window.y, bottom - letter_height));
    const double right_room = at.width - pad - (window.right() + window_gap);
    const auto [number_height, number_width] =
        set_line(number, std::to_string(tape.number), number_style, right_room);
    number.show(cr, at.right() - pad - number_width,
                std::max(at.y + window.y, bottom - number_height));
  }
};

LabelDocument::LabelDocument(const LabelSheet& sheet, size_t start, double dx, double dy, Out out)
    : drawing_(std::make_unique<Drawing>(sheet, std::move(out))) {
  Drawing& d = *drawing_;
  d.places = sheet_labels(sheet);
  d.next = std::min(start, d.places.size());
  cairo_translate(d.cr, dx, dy);
}

LabelDocument::~LabelDocument() = default;

void LabelDocument::add(const Tape& tape) {
  Drawing& d = *drawing_;
  for (size_t side = 0; side < 2; ++side) {
    if (d.pdf.failed() || d.places.empty()) return;
    if (d.next == d.places.size()) {
      d.next = 0;
      d.drawn = false;
      d.pdf.next_sheet();
    }
    d.label(tape, side, d.places[d.next++]);
    d.drawn = true;
  }
}

bool LabelDocument::finish() {
  Drawing& d = *drawing_;
  return d.pdf.finish(d.drawn) && !d.places.empty();
}

}  // namespace jcard
