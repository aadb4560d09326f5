// The grid: writes are cut at the screen's edges, never wrapped.
#include "services/screen/screen.h"

#include <algorithm>

namespace {

bool on_screen(int row, int col) {
  return row >= 0 && row < Screen::rows && col >= 0 && col < Screen::cols;
}

}  // namespace

Screen::Screen() : cells_(rows * cols) {}

void Screen::clear() {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', colors_.standard, CodePage::cp437});
  move(0, 0);
}

void Screen::say(int row, int col, std::string_view text) {
  write(row, col, text, colors_.standard);
}

void Screen::write(int row, int col, std::string_view text, Attr attr, CodePage page) {
  for (size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (on_screen(row, c)) {
      const auto ch = static_cast<unsigned char>(text[i]);
      cells_[row * cols + c] = Cell{ch, attr, ch < 0x80 ? CodePage::cp437 : page};
    }
  }
  move(row, col + static_cast<int>(text.size()));
}

void Screen::box(int r1, int c1, int r2, int c2, std::string_view frame) {
  if (r1 > r2) std::swap(r1, r2);
  if (c1 > c2) std::swap(c1, c2);
  const Attr a = colors_.standard;
  // A frame shorter than eight characters draws blanks where it runs out.
  auto put = [&](int r, int c, size_t i) {
    unsigned char ch = i < frame.size() ? static_cast<unsigned char>(frame[i]) : ' ';
    if (on_screen(r, c)) cells_[r * cols + c] = Cell{ch, a, CodePage::cp437};
  };
  for (int c = c1 + 1; c < c2; ++c) {
    put(r1, c, 1);
    put(r2, c, 5);
  }
  for (int r = r1 + 1; r < r2; ++r) {
    put(r, c2, 3);
    put(r, c1, 7);
  }
  put(r1, c1, 0);
  put(r1, c2, 2);
  put(r2, c2, 4);
  put(r2, c1, 6);
}

void Screen::set_color(std::string_view colours) { colors_ = parse_color(colours, colors_); }

void Screen::move(int row, int col) {
  cursor_row_ = std::clamp(row, 0, rows - 1);
  cursor_col_ = std::clamp(col, 0, cols - 1);
}

const Cell& Screen::cell(int row, int col) const {
  static const Cell outside;
  if (!on_screen(row, col)) return outside;
  return cells_[row * cols + col];
}

std::string Screen::text(int row, int col, int n) const {
  std::string out;
  if (row < 0 || row >= rows) return out;
  for (int c = std::max(col, 0); c < std::min(col + n, cols); ++c) {
    out.push_back(static_cast<char>(cells_[row * cols + c].ch));
  }
  return out;
}

std::string Screen::row_text(int row) const { return text(row, 0, cols); }

std::string Screen::dump() const {
  std::string out;
  for (int r = 0; r < rows; ++r) {
    out += row_text(r);
    out += '\n';
  }
  return out;
}
