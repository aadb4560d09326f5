#include "page_report.h"

#include <optional>
#include <string>

namespace bench {
namespace {

constexpr const char* kLine = "%-34s %10s %10s %8s  %-26s %-3s %s\n";

std::optional<double> find(const std::map<std::string, double>& m, const std::string& k) {
  auto it = m.find(k);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

std::string seconds_text(std::optional<double> s) {
  if (!s) return "-";
  char b[32];
  std::snprintf(b, sizeof b, *s < 1 ? "%.0f ms" : "%.2f s", *s < 1 ? *s * 1e3 : *s);
  return b;
}

std::string megabytes_text(std::optional<double> kb) {
  if (!kb || *kb < 0) return "-";
  char b[32];
  std::snprintf(b, sizeof b, "%.0f MB", *kb / 1024);
  return b;
}

std::string ratio_text(std::optional<double> a, std::optional<double> b) {
  if (!a || !b || *b <= 0) return "";
  char t[32];
  std::snprintf(t, sizeof t, "%.2fx", *a / *b);
  return t;
}

}  // namespace

int print_page_rows(std::FILE* out, const SizeFigures& f, bool judge) {
  const auto& p = f.page;
  if (p.empty()) return 0;
  int unmet = 0;
  const auto row = [&](const char* what, const std::string& page, const std::string& peer,
                       const std::string& ratio, const char* target, std::optional<bool> met,
                       const std::string& note) {
    std::fprintf(out, kLine, what, page.c_str(), peer.c_str(), ratio.c_str(), target,
                 !met ? "" : (*met ? "yes" : "NO"), note.c_str());
    if (met && !*met) ++unmet;
  };
  const bool million = f.tapes >= 1000000, hundred_thousand = f.tapes == 100000;
  std::fprintf(out, "\n");
  std::fprintf(out, kLine, "the HTML page", "page", "peer", "/peer", "target", "met", "");
  const auto html = find(p, "export html"), csv = find(f.tool, "export");
  std::optional<bool> met;
  if (judge && html && csv) met = *html <= 1.5 * *csv;
  row("export --format html", seconds_text(html), seconds_text(csv), ratio_text(html, csv),
      "<= 1.5x export --format csv", met, "peer: export --format csv");
  const auto first_rows = find(p, "first rows");
  met.reset();
  if (first_rows && (million || hundred_thousand)) met = *first_rows <= 2;
  row("first rows drawn", seconds_text(first_rows), "", "",
      million || hundred_thousand ? "<= 2 s" : "", met, "taken in the page");
  const auto shown = find(p, "shown"), peer = find(p, "peer shown");
  row("complete, its filter ready", seconds_text(shown), seconds_text(peer),
      ratio_text(shown, peer), "", std::nullopt,
      f.page_note.empty() ? "peer: sqlite3 -html in a table" : "peer " + f.page_note);
  const auto peak = find(p, "peak kB"), peer_peak = find(p, "peer peak kB");
  met.reset();
  if (peak && *peak > 0 && million) met = *peak < 800 * 1024;
  row("page process's peak memory", megabytes_text(peak), megabytes_text(peer_peak),
      ratio_text(peak, peer_peak), million ? "< 800 MB" : "", met, "");
  const auto key = find(p, "keystroke");
  met.reset();
  if (key && million) met = *key <= 0.3;
  row("a filter keystroke, the slowest", seconds_text(key), "", "", million ? "<= 300 ms" : "", met,
      "typing \"marrow\"");
  return unmet;
}

}  // namespace bench
