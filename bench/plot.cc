#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace bench {
namespace {

constexpr double kWidth = 860, kHeight = 560;
constexpr double kLeft = 80, kRight = 300, kTop = 50, kBottom = 60;  // margins; legend right

const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e",
                                "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f",
                                "#393b79", "#637939", "#843c39", "#7b4173"};

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::string seconds_label(double s) {
  char b[32];
  if (s < 1e-3)
    std::snprintf(b, sizeof b, "%g us", s * 1e6);
  else if (s < 1)
    std::snprintf(b, sizeof b, "%g ms", s * 1e3);
  else
    std::snprintf(b, sizeof b, "%g s", s);
  return b;
}

std::string tapes_label(double n) {
  char b[32];
  if (n >= 1e6)
    std::snprintf(b, sizeof b, "%gM", n / 1e6);
  else if (n >= 1e3)
    std::snprintf(b, sizeof b, "%gk", n / 1e3);
  else
    std::snprintf(b, sizeof b, "%g", n);
  return b;
}

}  // namespace

bool write_growth_svg(const std::string& path, const std::string& title,
                      const std::vector<Series>& series) {
  double x_low = 1e300, x_high = 0, y_low = 1e300, y_high = 0;
  for (const Series& s : series)
    for (const auto& [x, y] : s.points) {
      if (x <= 0 || y <= 0) continue;
      x_low = std::min(x_low, x);
      x_high = std::max(x_high, x);
      y_low = std::min(y_low, y);
      y_high = std::max(y_high, y);
    }
  if (x_high <= 0) return false;
  // Whole decades on both axes.
  const double x0 = std::floor(std::log10(x_low)),
               x1 = std::max(x0 + 1, std::ceil(std::log10(x_high)));
  const double y0 = std::floor(std::log10(y_low)),
               y1 = std::max(y0 + 1, std::ceil(std::log10(y_high)));
  const double plot_w = kWidth - kLeft - kRight, plot_h = kHeight - kTop - kBottom;
  auto px = [&](double x) { return kLeft + (std::log10(x) - x0) / (x1 - x0) * plot_w; };
  auto py = [&](double y) { return kTop + plot_h - (std::log10(y) - y0) / (y1 - y0) * plot_h; };

  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << kLeft << "\" y=\"24\" font-size=\"15\">" << escaped(title) << "</text>\n";
  for (double d = y0; d <= y1; ++d) {
    const double y = py(std::pow(10, d));
    svg << "<line x1=\"" << kLeft << "\" y1=\"" << y << "\" x2=\"" << kLeft + plot_w << "\" y2=\""
        << y << "\" stroke=\"#ddd\"/>\n"
        << "<text x=\"" << kLeft - 6 << "\" y=\"" << y + 4 << "\" text-anchor=\"end\">"
        << seconds_label(std::pow(10, d)) << "</text>\n";
  }
  for (double d = x0; d <= x1; ++d) {
    const double x = px(std::pow(10, d));
    svg << "<line x1=\"" << x << "\" y1=\"" << kTop << "\" x2=\"" << x << "\" y2=\""
        << kTop + plot_h << "\" stroke=\"#ddd\"/>\n"
        << "<text x=\"" << x << "\" y=\"" << kTop + plot_h + 18 << "\" text-anchor=\"middle\">"
        << tapes_label(std::pow(10, d)) << "</text>\n";
  }
  svg << "<text x=\"" << kLeft + plot_w / 2 << "\" y=\"" << kHeight - 16
      << "\" text-anchor=\"middle\">tapes in the catalogue</text>\n"
      << "<text x=\"18\" y=\"" << kTop + plot_h / 2 << "\" transform=\"rotate(-90 18 "
      << kTop + plot_h / 2 << ")\" text-anchor=\"middle\">time</text>\n"
      << "<rect x=\"" << kLeft << "\" y=\"" << kTop << "\" width=\"" << plot_w << "\" height=\""
      << plot_h << "\" fill=\"none\" stroke=\"#888\"/>\n";
  size_t colour = 0, row = 0;
  for (const Series& s : series) {
    std::vector<std::pair<double, double>> points;
    for (const auto& p : s.points)
      if (p.first > 0 && p.second > 0) points.push_back(p);
    if (points.empty()) continue;
    const char* c = kColours[colour++ % (sizeof kColours / sizeof *kColours)];
    const char* dash = s.floor ? " stroke-dasharray=\"6 4\"" : "";
    svg << "<polyline fill=\"none\" stroke=\"" << c << "\" stroke-width=\"2\"" << dash
        << " points=\"";
    for (const auto& [x, y] : points) svg << px(x) << "," << py(y) << " ";
    svg << "\"/>\n";
    for (const auto& [x, y] : points)
      svg << "<circle cx=\"" << px(x) << "\" cy=\"" << py(y) << "\" r=\"3\" fill=\"" << c
          << "\"/>\n";
    const double ly = kTop + 8 + 18 * static_cast<double>(row++);
    const double lx = kLeft + plot_w + 16;
    svg << "<line x1=\"" << lx << "\" y1=\"" << ly << "\" x2=\"" << lx + 24 << "\" y2=\"" << ly
        << "\" stroke=\"" << c << "\" stroke-width=\"2\"" << dash << "/>\n"
        << "<text x=\"" << lx + 30 << "\" y=\"" << ly + 4 << "\">" << escaped(s.name)
        << "</text>\n";
  }
  svg << "</svg>\n";
  std::ofstream out(path, std::ios::binary);
  out << svg.str();
  return static_cast<bool>(out.flush());
}

}  // namespace bench
