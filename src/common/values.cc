#include "common/values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

double val(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') number += '-';
    ++i;
  }
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number += c;
  }
  if (!digits) return 0;
  double result = 0;
  std::from_chars(number.data(), number.data() + number.size(), result);
  return result == 0 ? 0 : result;  // no negative zero
}

std::string str(double n, int width, int decimals) {
  if (width <= 0) return "";
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(n)) return std::string(width, '*');
  // Halves round away from zero, as a ledger would.
  const double scale = std::pow(10.0, decimals);
  double rounded = std::round(n * scale) / scale;
  if (rounded == 0) rounded = 0;
  char buf[400];
  const int length = std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, rounded);
  if (length < 0 || length > width) return std::string(width, '*');
  return std::string(buf, static_cast<size_t>(length));
}
