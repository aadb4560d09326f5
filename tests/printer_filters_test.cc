// The printers' output through the filters of a print system (cups-filters', run as plain
// programs: no daemon is needed) with the lp options docs/printing.md gives, read back with
// poppler's pdftotext -bbox. The utf-8 printer's text through the text filter (texttopdf):
// every job on A4 and on Letter comes out on the pages the pdf printer makes, each character
// in its place, no glyph within a quarter inch of an edge and no label split across two
// pages. The pdf printer's documents through the PDF filter (pdftopdf): true size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "common/utf8.h"
#include "pdf_words.h"
#include "printer_jobs.h"
#include "scenario.h"

namespace {

using printer_jobs::cases;
using printer_jobs::catalogue;
using printer_jobs::front;
using printer_jobs::Job;
using printer_jobs::listing;
using printer_jobs::output_of;
using printer_jobs::PdfRun;
using printer_jobs::pdfs_in;
using printer_jobs::print_job;
using printer_jobs::utf8_sheets;
using printer_jobs::wide_listing;

constexpr const char* text_filter = "/usr/lib/cups/filter/texttopdf";
constexpr const char* pdf_filter = "/usr/lib/cups/filter/pdftopdf";
constexpr double column_width = 7.2, line_height = 12, quarter_inch = 18, precision = 0.05;

// A print queue with A4 and Letter at their true sizes and the whole sheet printable, as a
// queue of a printer of today describes it (where the text goes is for lp's options to say),
// its paper `paper` unless a job asks for another.
std::string queue_ppd(const std::string& paper) {
  std::string ppd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "QUEUE.PPD"
*Manufacturer: "Any"
*Product: "(Any)"
*ModelName: "Any"
*ShortNickName: "Any"
*NickName: "Any"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*OpenUI *PageSize: PickOne
*DefaultPageSize: PAPER
*PageSize A4: "<</PageSize[595.28 841.89]>>setpagedevice"
*PageSize Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*DefaultPageRegion: PAPER
*PageRegion A4: "<</PageSize[595.28 841.89]>>setpagedevice"
*PageRegion Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: PAPER
*ImageableArea A4: "0 0 595.28 841.89"
*ImageableArea Letter: "0 0 612 792"
*DefaultPaperDimension: PAPER
*PaperDimension A4: "595.28 841.89"
*PaperDimension Letter: "612 792"
)ppd";
  for (size_t at; (at = ppd.find("PAPER")) != std::string::npos;) ppd.replace(at, 5, paper);
  return ppd;
}

// The lp options docs/printing.md gives for the printer type `type` on `paper`, as a
// filter takes them ("media=A4 cpi=10 ...").
std::string documented_options(const std::string& type, const std::string& paper) {
  std::ifstream doc(SPOOL_SOURCE_DIR "/docs/printing.md");
  for (std::string line; std::getline(doc, line);) {
    if (line.find("SPOOL_PRINTER_TYPE=" + type + " ") == std::string::npos ||
        line.find("SPOOL_PAPER=" + paper + " ") == std::string::npos)
      continue;
    std::string options;
    for (size_t at = line.find(" -o "); at != std::string::npos; at = line.find(" -o ", at + 1)) {
      const size_t from = at + 4;
      options +=
          (options.empty() ? "" : " ") + line.substr(from, line.find_first_of(" '", from) - from);
    }
    return options;
  }
  return {};
}

double option(const std::string& options, const std::string& name) {
  const size_t at = options.find(name + "=");
  return at == std::string::npos ? -1 : std::atof(options.c_str() + at + name.size() + 1);
}

// A page of the filter's document and the words pdftotext finds on it, boxes in points
// from the top left. The filter embeds its font without a map from glyphs back to
// characters, so pdftotext gives each glyph's number for its character.
struct Word {
  double x, y, x1, y1;
  std::u32string glyphs;
};
struct Page {
  double width = 0, height = 0;
  std::vector<Word> words;
};

std::vector<Page> filtered_pages(const std::string& pdf) {
  const std::string html = output_of("pdftotext -bbox '" + pdf + "' -");
  auto number = [&](size_t at, const char* key) {
    return std::atof(html.c_str() + html.find(key, at) + std::strlen(key));
  };
  const std::map<std::string, char32_t> entities{
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::vector<Page> pages;
  for (size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
    if (html.compare(at, 6, "<page ") == 0)
      pages.push_back({number(at, "width=\""), number(at, "height=\""), {}});
    if (html.compare(at, 6, "<word ") != 0 || pages.empty()) continue;
    Word w{number(at, "xMin=\""),
           number(at, "yMin=\""),
           number(at, "xMax=\""),
           number(at, "yMax=\""),
           {}};
    const size_t end = html.find("</word>", at);
    for (size_t i = html.find('>', at) + 1; i < end;) {
      if (html[i] == '&') {
        const size_t semi = html.find(';', i);
        w.glyphs += entities.at(html.substr(i + 1, semi - i - 1));
        i = semi + 1;
      } else if (const auto c = next_utf8(html, i)) {
        w.glyphs += *c;
      } else {
        ++i;
      }
    }
    pages.back().words.push_back(w);
  }
  return pages;
}

// Runs `filter` on the job `input` in `dir` with the options, for a queue of `paper`; the
// document's path, or "" when the filter failed (its errors in filter.log).
std::string filtered(const char* filter, const std::string& dir, const std::string& input,
                     const std::string& options, const std::string& paper = "Letter") {
  testing_dbf::write_file(dir + "/queue.ppd", queue_ppd(paper));
  testing_dbf::write_file(dir + "/job.in", input);
  const std::string command = "cd '" + dir + "' && PPD=queue.ppd CHARSET=utf-8 " + filter +
                              " 1 user job 1 '" + options + "' job.in > filtered.pdf 2> filter.log";
  return std::system(command.c_str()) == 0 ? dir + "/filtered.pdf" : "";
}

// Where a word starts on the filter's page: its line and its column.
struct Place {
  int line, column;
};
Place place_of(const Word& w, const std::string& options) {
  return {static_cast<int>(std::floor((w.y - option(options, "page-top")) / line_height)),
          static_cast<int>(std::lround((w.x - option(options, "page-left")) / column_width))};
}

// The character each glyph number stands for, learnt from the filter itself: every
// character of the code page at a place of its own, read back. A few glyph numbers are
// ones pdftotext takes for blanks; their characters are `unread`.
struct Glyphs {
  std::map<char32_t, char32_t> character;
  std::set<char32_t> unread;
};
Glyphs learn_glyphs(const std::string& dir, const std::string& options) {
  std::vector<char32_t> all;
  for (int b = 1; b < 255; ++b)
    if (b != '\r' && b != '\n' && b != '\f' && b != ' ')
      all.push_back(cp437_to_unicode(static_cast<unsigned char>(b)));
  // 32 to a line, a blank between.
  std::string text;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i > 0) text += i % 32 == 0 ? "\r\n" : " ";
    append_utf8(text, all[i]);
  }
  Glyphs glyphs;
  const std::string pdf = filtered(text_filter, dir, text + "\f", options);
  if (pdf.empty()) return glyphs;
  const std::vector<Page> pages = filtered_pages(pdf);
  std::set<char32_t> read;
  for (const Word& w : pages.at(0).words) {
    const Place at = place_of(w, options);
    for (size_t j = 0; j < w.glyphs.size(); ++j) {
      const int column = at.column + static_cast<int>(j);
      if (column % 2 != 0) continue;  // a blank between
      const int index = at.line * 32 + column / 2;
      if (index < 0 || static_cast<size_t>(index) >= all.size()) continue;
      const auto i = static_cast<size_t>(index);
      const auto [known, added] = glyphs.character.emplace(w.glyphs[j], all[i]);
      EXPECT_TRUE(added || known->second == all[i]) << "two characters of one glyph";
      read.insert(all[i]);
    }
  }
  for (char32_t c : all)
    if (!read.contains(c)) glyphs.unread.insert(c);
  return glyphs;
}

std::string utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// The filter's page as lines of characters, a glyph it has no character for a blank.
std::vector<std::string> page_text(const Page& page, const Glyphs& glyphs,
                                   const std::string& options) {
  std::vector<std::u32string> lines;
  for (const Word& w : page.words) {
    const Place at = place_of(w, options);
    if (at.line < 0 || at.column < 0) {
      ADD_FAILURE() << "a word before the page's first line or column";
      continue;
    }
    if (lines.size() <= static_cast<size_t>(at.line))
      lines.resize(static_cast<size_t>(at.line) + 1);
    std::u32string& line = lines[static_cast<size_t>(at.line)];
    for (size_t j = 0; j < w.glyphs.size(); ++j) {
      const size_t column = static_cast<size_t>(at.column) + j;
      if (line.size() <= column) line.resize(column + 1, ' ');
      const auto known = glyphs.character.find(w.glyphs[j]);
      if (known != glyphs.character.end()) line[column] = known->second;
    }
  }
  std::vector<std::string> out;
  for (const std::u32string& line : lines) out.push_back(printer_jobs::right_trimmed(utf8(line)));
  return out;
}

// A utf-8 sheet as the filter's page reads back: its characters that read as blanks blank,
// without the blank lines at its end.
std::vector<std::string> as_read(std::vector<std::string> sheet, const Glyphs& glyphs) {
  for (std::string& line : sheet) {
    std::u32string chars;
    for (size_t at = 0; at < line.size();) {
      const std::optional<char32_t> c = next_utf8(line, at);
      if (!c) {
        ADD_FAILURE() << "not UTF-8: " << line;
        break;
      }
      chars += glyphs.unread.contains(*c) || *c == U'\u00A0' ? U' ' : *c;
    }
    line = printer_jobs::right_trimmed(utf8(chars));
  }
  while (!sheet.empty() && sheet.back().empty()) sheet.pop_back();
  return sheet;
}

// Tapes with every field full, the letters, accents and box lines of the code page in them.
std::vector<Tape> full_tapes(int count) {
  const std::string text = "\x82\x84\xA4\xC9\xCD\xBB\xB3\xC4\xDA\xBF\xDB\xE1\xE6\x9C";
  std::vector<Tape> out;
  for (int n = 1; n <= count; ++n) {
    std::map<std::string, std::string> songs;
    for (int side = 1; side <= 2; ++side)
      for (int k = 1; k <= 10; ++k)
        songs["SS" + std::to_string(side) + std::to_string(k)] =
            "S" + std::to_string(side * 100 + k) + text + std::string(10, 'w') + "Z";
    out.push_back(tape(1000 + n, "T" + text + std::string(14, 'W') + "Z",
                       "A" + std::string(14, 'W') + text + "Z", songs));
  }
  return out;
}

TEST(TextFilter, EveryJobComesOutOnThePdfPrintersPagesInsideAQuarterInch) {
  if (access(text_filter, X_OK) != 0) GTEST_SKIP() << text_filter << " is not installed";
  struct FilterCase {
    Job job;
    const char* paper;
    int tapes;
    bool wide = false;  // the listing of 80 columns
  };
  const FilterCase table[] = {
      {catalogue, "A4", 8},  {catalogue, "Letter", 8}, {front, "A4", 30},
      {front, "Letter", 30}, {cases, "A4", 5},         {cases, "Letter", 5},
      {listing, "A4", 70},   {listing, "Letter", 70},  {listing, "A4", 70, true},
  };
  std::map<std::string, Glyphs> learnt;
  for (const FilterCase& c : table) {
    SCOPED_TRACE(std::string(c.job.name) + (c.wide ? " of 80 columns" : "") + " on " + c.paper);
    const std::string options = documented_options("utf-8", c.paper);
    ASSERT_NE(options.find(std::string("media=") + c.paper), std::string::npos)
        << "docs/printing.md gives no lp line for the utf-8 printer on " << c.paper << ": "
        << options;
    Scenario text(full_tapes(c.tapes));
    text.settings["SPOOL_PRINTER_TYPE"] = "utf-8";
    text.settings["SPOOL_PAPER"] = c.paper;
    if (c.wide) testing_dbf::write_file(text.dir + "/KESLIST.FRM", wide_listing);
    print_job(text, c.job);
    PdfRun pdf(full_tapes(c.tapes), c.paper);
    if (c.wide) testing_dbf::write_file(pdf.s.dir + "/KESLIST.FRM", wide_listing);
    print_job(pdf.s, c.job);

    if (!learnt.contains(options)) learnt[options] = learn_glyphs(text.dir, options);
    const Glyphs& glyphs = learnt[options];
    ASSERT_GT(glyphs.character.size(), 200u);
    EXPECT_LE(glyphs.unread.size(), 8u);

    const printer_jobs::Sheets sheets = utf8_sheets(text.file("PRINTER.TXT"));
    const std::string document = filtered(text_filter, text.dir, text.file("PRINTER.TXT"), options);
    ASSERT_FALSE(document.empty()) << testing_dbf::read_file(text.dir + "/filter.log");
    const std::vector<Page> pages = filtered_pages(document);
    const std::vector<pdf_words::Page> pdf_pages =
        pdf_words::word_pages(pdf.out + "/" + pdfs_in(pdf.out).at(0));
    ASSERT_EQ(pages.size(), sheets.size());
    ASSERT_EQ(pages.size(), pdf_pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      const Page& page = pages[p];
      const std::vector<std::string> lines = page_text(page, glyphs, options);
      EXPECT_EQ(lines, as_read(sheets[p], glyphs));
      if (c.job == cases) {
        // Whole labels only: each 26 lines from its top rule to its bottom rule.
        const auto ink = std::count_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return !l.empty(); });
        EXPECT_EQ(ink % 26, 0) << "a label split across pages";
      }
      double left = page.width, right = 0, top = page.height, bottom = 0;
      for (const Word& w : page.words) {
        left = std::min(left, w.x), right = std::max(right, w.x1);
        top = std::min(top, w.y), bottom = std::max(bottom, w.y1);
      }
      // No ink within a quarter inch of an edge, but where the job is wider than that
      // leaves room for.
      const double kept = c.wide && c.paper[0] == 'A' ? 9 : quarter_inch;
      EXPECT_GE(left, kept - precision);
      EXPECT_GE(page.width - right, kept - precision);
      EXPECT_GE(top, quarter_inch - precision);
      EXPECT_GE(page.height - bottom, quarter_inch - precision);
      // The job stands across the sheet where the pdf printer puts it, to half a column.
      double pdf_left = page.width;
      for (const pdf_words::Word& w : pdf_pages[p]) pdf_left = std::min(pdf_left, w.x);
      EXPECT_NEAR(left, pdf_left, column_width / 2 + precision);
    }
  }
}

// Every PDF job goes through the print system's PDF filter (pdftopdf) on its way to the
// printer. With the lp options docs/printing.md gives, a document on a queue of the other
// paper comes out on a sheet of its own paper, every word the size it was and where it was.
TEST(PdfFilter, TheDocumentedOptionsKeepADocumentTrueSizeOnAQueueOfTheOtherPaper) {
  if (access(pdf_filter, X_OK) != 0) GTEST_SKIP() << pdf_filter << " is not installed";
  const std::pair<std::string, std::string> table[] = {{"A4", "Letter"}, {"Letter", "A4"}};
  for (const auto& [paper, queue] : table) {
    SCOPED_TRACE(paper + " on a queue of " + queue);
    const std::string options = documented_options("pdf", paper);
    ASSERT_NE(options.find("media=" + paper), std::string::npos)
        << "docs/printing.md gives no lp line for the pdf printer on " << paper << ": " << options;
    PdfRun run(full_tapes(3), paper);
    print_job(run.s, cases);
    const std::string pdf = run.out + "/" + pdfs_in(run.out).at(0);
    const std::string document =
        filtered(pdf_filter, run.s.dir, testing_dbf::read_file(pdf), options, queue);
    ASSERT_FALSE(document.empty()) << testing_dbf::read_file(run.s.dir + "/filter.log");
    EXPECT_NE(output_of("pdfinfo '" + document + "'")
                  .find(paper == "A4" ? "595.28 x 841.89 pts (A4)" : "612 x 792 pts (letter)"),
              std::string::npos);
    const std::vector<pdf_words::Page> before = pdf_words::word_pages(pdf);
    const std::vector<pdf_words::Page> after = pdf_words::word_pages(document);
    ASSERT_EQ(after.size(), before.size());
    for (size_t p = 0; p < after.size(); ++p) {
      ASSERT_EQ(after[p].size(), before[p].size());
      for (size_t w = 0; w < after[p].size(); ++w) {
        const pdf_words::Word &a = after[p][w], &b = before[p][w];
        EXPECT_EQ(a.text, b.text);
        EXPECT_NEAR(a.x, b.x, precision);
        EXPECT_NEAR(a.y, b.y, precision);
        EXPECT_NEAR(a.x1 - a.x, b.x1 - b.x, precision) << a.text;
        EXPECT_NEAR(a.y1 - a.y, b.y1 - b.y, precision) << a.text;
      }
    }
  }
}

}  // namespace
