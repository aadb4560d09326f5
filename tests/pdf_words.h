// Where the words of a PDF document sit on its pages, in points from the top left corner,
// as poppler's pdftotext -bbox gives their boxes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pdf_words {

struct Word {
  double x, y, x1, y1;
  std::string text;
};
using Page = std::vector<Word>;

// `pages`: pdftotext's page options ("-f 1 -l 1"), or all pages.
inline std::vector<Page> word_pages(const std::string& pdf, const std::string& pages = "") {
  std::string html;
  if (FILE* pipe = popen(("pdftotext -bbox " + pages + " '" + pdf + "' -").c_str(), "r")) {
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) html.append(buf, n);
    pclose(pipe);
  }
  std::vector<Page> out;
  auto number = [&](size_t at, const char* key) {
    return std::atof(html.c_str() + html.find(key, at) + std::strlen(key));
  };
  for (size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
    if (html.compare(at, 6, "<page ") == 0) out.emplace_back();
    if (html.compare(at, 6, "<word ") != 0 || out.empty()) continue;
    Word w{number(at, "xMin=\""), number(at, "yMin=\""), number(at, "xMax=\""),
           number(at, "yMax=\""), ""};
    const size_t start = html.find('>', at) + 1;
    w.text = html.substr(start, html.find('<', start) - start);
    out.back().push_back(w);
  }
  return out;
}

}  // namespace pdf_words
