#include "common/values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

double val(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t start = i;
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
  }
  if (!digits) return 0;
  const std::string_view number = text.substr(start, i - start);
  double result = 0;
  if (!point && number.size() <= 15) {
    // A whole number of up to 15 digits is exact in a double: no need to parse it as one.
    long long whole = 0;
    for (char c : number) whole = whole * 10 + (c - '0');
    result = static_cast<double>(whole);
  } else {
    std::from_chars(number.data(), number.data() + number.size(), result);
  }
  if (negative) result = -result;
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
  if (decimals == 0 && std::fabs(rounded) < 1e15) {
    // A whole number prints as its digits, as "%.0f" would, without the float formatting.
    const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(rounded)).ptr;
    const auto length = static_cast<int>(end - buf);
    if (length > width) return std::string(width, '*');
    std::string out(static_cast<size_t>(width - length), ' ');
    return out.append(buf, end);
  }
  const int length = std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, rounded);
  if (length < 0 || length > width) return std::string(width, '*');
  return std::string(buf, static_cast<size_t>(length));
}
