#include "jcard/label_sheets.h"

#include <algorithm>
#include <cctype>

namespace jcard {
namespace {

constexpr double inch = 72, letter_width = 8.5 * inch, letter_height = 11 * inch;
constexpr double a4_width = 210 * points_per_mm, a4_height = 297 * points_per_mm;
constexpr double label_width = 3.5 * inch, label_height = 1.667 * inch;

// The cassette's window with its two spindles under the label's lower middle.
constexpr Box window{(label_width - 54 * points_per_mm) / 2,
                     label_height - (3 + 14) * points_per_mm, 54 * points_per_mm,
                     14 * points_per_mm};

LabelSheet label_sheet(std::string name, double width, double height) {
  LabelSheet s;
  s.name = std::move(name);
  s.width = width;
  s.height = height;
  s.label_width = label_width;
  s.label_height = label_height;
  s.window = window;
  return s;
}

// Two across and six down, half an inch between the columns, the rows touching.
LabelSheet twelve(std::string name, double width, double height, double left, double top) {
  LabelSheet s = label_sheet(std::move(name), width, height);
  s.across = 2;
  s.down = 6;
  s.left = left;
  s.top = top;
  s.pitch_x = label_width + 0.5 * inch;
  s.pitch_y = label_height;
  return s;
}

// As many labels as fit inside a quarter inch of the edges with their cut marks, the marks
// of neighbours apart, the block centred.
LabelSheet plain(double width, double height) {
  LabelSheet s = label_sheet("plain", width, height);
  s.cut_marks = true;
  const double reach = mark_gap + mark_length, gap = 2 * reach + points_per_mm;
  const double room_x = width - 2 * (sheet_margin + reach),
               room_y = height - 2 * (sheet_margin + reach);
  s.across = std::max(0, static_cast<int>((room_x + gap) / (label_width + gap)));
  s.down = std::max(0, static_cast<int>((room_y + gap) / (label_height + gap)));
  s.pitch_x = label_width + gap;
  s.pitch_y = label_height + gap;
  s.left = (width - (s.across * s.pitch_x - gap)) / 2;
  s.top = (height - (s.down * s.pitch_y - gap)) / 2;
  return s;
}

}  // namespace

std::vector<std::string> label_sheet_names() { return {"letter-12", "a4-12", "plain"}; }

bool find_label_sheet(std::string_view name, bool letter_paper, LabelSheet& out) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "letter-12") {
    out = twelve(lower, letter_width, letter_height, 0.5 * inch, 0.5 * inch);
  } else if (lower == "a4-12") {
    // The Letter sheet's block of labels, centred on A4.
    const double block_x = label_width * 2 + 0.5 * inch, block_y = label_height * 6;
    out = twelve(lower, a4_width, a4_height, (a4_width - block_x) / 2, (a4_height - block_y) / 2);
  } else if (lower == "plain") {
    out = letter_paper ? plain(letter_width, letter_height) : plain(a4_width, a4_height);
  } else {
    return false;
  }
  return true;
}

std::vector<Box> sheet_labels(const LabelSheet& sheet) {
  std::vector<Box> out;
  for (int row = 0; row < sheet.down; ++row)
    for (int col = 0; col < sheet.across; ++col)
      out.push_back({sheet.left + col * sheet.pitch_x, sheet.top + row * sheet.pitch_y,
                     sheet.label_width, sheet.label_height});
  return out;
}

}  // namespace jcard
