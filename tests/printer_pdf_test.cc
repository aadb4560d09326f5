// The pdf and utf-8 printers, read back by real tools: poppler's pdftotext, pdffonts and
// pdfinfo for the documents, which the utf-8 printer's sheets are compared with.
#include "services/print/printer_pdf.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/cp437.h"
#include "common/utf8.h"
#include "common/values.h"
#include "pdf_words.h"
#include "printer_jobs.h"
#include "scenario.h"
#include "services/print/print_device.h"
#include "services/print/printer_paper.h"
#include "table_support.h"

namespace fs = std::filesystem;

namespace {

using printer_jobs::cases;
using printer_jobs::catalogue;
using printer_jobs::front;
using printer_jobs::full_tapes;
using printer_jobs::inked;
using printer_jobs::Job;
using printer_jobs::listing;
using printer_jobs::output_of;
using printer_jobs::pdf_text;
using printer_jobs::PdfRun;
using printer_jobs::pdfs_in;
using printer_jobs::print_job;
using printer_jobs::right_trimmed;
using printer_jobs::Sheets;
using printer_jobs::tapes;
using printer_jobs::utf8_of;
using printer_jobs::utf8_sheets;
using printer_jobs::wide_listing;
using Settings = std::map<std::string, std::string>;

// The sheets a job's code page 437 bytes fill without labels to keep whole: a new one at
// each form feed and every `lines` lines, in UTF-8.
Sheets text_sheets(const std::string& bytes, int lines) {
  Sheets sheets(1);
  std::string line;
  int row = 0;
  auto end_line = [&] { sheets.back().push_back(right_trimmed(utf8_of(line))), line.clear(); };
  for (char c : bytes) {
    if (c == '\r') continue;
    if (c == '\n' || c == '\f') {
      end_line();
      if (c == '\f' || ++row == lines) {
        if (!inked({sheets.back()})[0].empty()) sheets.emplace_back();
        row = 0;
      }
    } else {
      line += c;
    }
  }
  end_line();
  Sheets out = inked(sheets);
  std::erase_if(out, [](const auto& sheet) { return sheet.empty(); });
  return out;
}

TEST(PdfPrinter, EveryJobReadsBackAsItsTextSheetBySheetInAnEmbeddedFont) {
  for (const Job& job : {catalogue, front, cases, listing}) {
    for (const char* paper : {"A4", "letter"}) {
      SCOPED_TRACE(std::string(job.name) + " on " + paper);
      Scenario text(tapes(5));
      print_job(text, job);
      PdfRun run(tapes(5), paper);
      print_job(run.s, job);
      const std::vector<std::string> made = pdfs_in(run.out);
      ASSERT_EQ(made,
                std::vector<std::string>{"20261220-100000-" + std::string(job.name) + ".pdf"});
      const std::string pdf = run.out + "/" + made[0];
      // The lines a sheet holds: 6 to the inch, two kept free at the top and the bottom.
      const int lines = paper[0] == 'A' ? 66 : 62;
      const Sheets got = pdf_text(pdf);
      if (job == catalogue || job == listing) {
        EXPECT_EQ(got, text_sheets(text.file("PRINTER.TXT"), lines));
      } else {
        // The labels, whole ones to a sheet.
        Sheets all = text_sheets(text.file("PRINTER.TXT"), 1 << 20);
        std::vector<std::string> joined;
        for (const auto& sheet : got) joined.insert(joined.end(), sheet.begin(), sheet.end());
        EXPECT_EQ(joined, all.at(0));
      }
      const std::string fonts = output_of("pdffonts '" + pdf + "'");
      EXPECT_NE(fonts.find("DejaVuSansMono"), std::string::npos) << fonts;
      EXPECT_EQ(fonts.find(" no "), std::string::npos) << "a font not embedded:\n" << fonts;
      const std::string info = output_of("pdfinfo '" + pdf + "'");
      EXPECT_NE(info.find(paper[0] == 'A' ? "595.276 x 841.89 pts (A4)" : "612 x 792 pts (letter)"),
                std::string::npos)
          << info;
    }
  }
}

// Every byte but the line ends and the form feed is a character of its own on paper: the
// PC's symbols for the control bytes, the letters, the shades and the box-drawing lines.
TEST(PdfPrinter, EveryCharacterOfTheCodePageReadsBack) {
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != '\r' && b != '\n' && b != '\f' && b != ' ') all += static_cast<char>(b);
  std::vector<Tape> titles;
  for (size_t at = 0; at < all.size(); at += 30)
    titles.push_back(tape(static_cast<int>(titles.size()) + 1, all.substr(at, 30)));
  PdfRun run(titles);
  print_job(run.s, front);
  const Sheets sheets = pdf_text(run.out + "/" + pdfs_in(run.out).at(0));
  ASSERT_EQ(sheets.size(), 1u);
  ASSERT_EQ(sheets[0].size(), titles.size());
  for (size_t i = 0; i < titles.size(); ++i) {
    std::string title = utf8_of(titles[i].title, true);
    if (title.ends_with("\u00A0")) title.resize(title.size() - 2);  // 0xFF, a blank on paper
    const std::string& line = sheets[0][i];
    ASSERT_GE(line.size(), title.size()) << line;
    EXPECT_EQ(line.substr(line.size() - title.size()), title) << "tape " << i + 1;
  }
}

using pdf_words::Page;
using pdf_words::Word;
using pdf_words::word_pages;

Page words_on_first_page(const std::string& pdf) {
  std::vector<Page> pages = word_pages(pdf, "-f 1 -l 1");
  return pages.empty() ? Page{} : pages[0];
}

TEST(PdfPrinter, ACaseLabelIsTenCharactersAndSixLinesToTheInch) {
  PdfRun run(tapes(1));
  print_job(run.s, cases);
  const std::vector<Word> words = words_on_first_page(run.out + "/" + pdfs_in(run.out).at(0));
  ASSERT_GE(words.size(), 3u);
  std::vector<const Word*> rules, bars;
  for (const Word& w : words) {
    if (w.text == std::string(47, '-')) rules.push_back(&w);
    if (w.text == "|") bars.push_back(&w);
  }
  ASSERT_EQ(rules.size(), 2u);
  // The top and bottom rules are 25 lines apart, 25/6 inch; the bars 48 columns, 4.8 inch.
  // Within a twentieth of a point, the precision the document gives positions in.
  EXPECT_NEAR(rules[1]->y - rules[0]->y, 25 * 12.0, 0.05);
  ASSERT_GE(bars.size(), 2u);
  double left = bars[0]->x, right = bars[0]->x;
  for (const Word* b : bars) left = std::min(left, b->x), right = std::max(right, b->x);
  EXPECT_NEAR(right - left, 48 * 7.2, 0.05);
  EXPECT_NEAR(rules[0]->x - left, 7.2, 0.05);
}

// A page rendered in grey at `dpi` by pdftoppm: rows of bytes, 0 black.
struct Picture {
  int width = 0, height = 0, dpi = 0;
  std::string pixels;
  bool dark(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           static_cast<unsigned char>(pixels[static_cast<size_t>(y) * width + x]) < 128;
  }
  int at(double points) const { return static_cast<int>(points * dpi / 72); }
};
Picture rendered(const std::string& pdf, int dpi) {
  Picture p;
  p.dpi = dpi;
  const std::string pgm =
      output_of("pdftoppm -gray -r " + std::to_string(dpi) + " -f 1 -l 1 '" + pdf + "'");
  int max = 0, used = 0;
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &p.width, &p.height, &max, &used) != 3) return p;
  p.pixels = pgm.substr(static_cast<size_t>(used) + 1);
  return p;
}

// The box of a case label is one line all round: the ink reached from the top rule
// takes in the bottom rule, and the corners where rules and bars meet.
TEST(PdfPrinter, ACaseLabelsRulesMeetItsBars) {
  PdfRun run(tapes(1));
  print_job(run.s, cases);
  const std::string pdf = run.out + "/" + pdfs_in(run.out).at(0);
  const Page words = words_on_first_page(pdf);
  std::vector<const Word*> rules, bars;
  for (const Word& w : words) {
    if (w.text == std::string(47, '-')) rules.push_back(&w);
    if (w.text == "|") bars.push_back(&w);
  }
  ASSERT_EQ(rules.size(), 2u);
  ASSERT_FALSE(bars.empty());
  const Picture picture = rendered(pdf, 150);
  ASSERT_GT(picture.width, 0);
  // A dark pixel in the middle of a rule's hyphens (from below: the line above may reach
  // into the rule's box).
  auto on_rule = [&](const Word& rule) {
    const int x = picture.at((rule.x + rule.x1) / 2);
    for (int y = picture.at(rule.y1); y >= picture.at(rule.y); --y)
      if (picture.dark(x, y)) return std::pair{x, y};
    return std::pair{-1, -1};
  };
  const auto [x0, y0] = on_rule(*rules[0]);
  const auto bottom = on_rule(*rules[1]);
  ASSERT_GE(x0, 0);
  std::vector<char> seen(picture.pixels.size(), 0);
  std::vector<std::pair<int, int>> todo{{x0, y0}};
  int min_x = x0, max_x = x0;
  bool reached_bottom = false;
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    if (!picture.dark(x, y) || seen[static_cast<size_t>(y) * picture.width + x]) continue;
    seen[static_cast<size_t>(y) * picture.width + x] = 1;
    reached_bottom = reached_bottom || std::pair{x, y} == bottom;
    if (std::abs(y - y0) < 2) min_x = std::min(min_x, x), max_x = std::max(max_x, x);
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
      todo.push_back({x + dx, y + dy});
  }
  EXPECT_TRUE(reached_bottom);
  // Along the rule, from the middle of one bar to the middle of the other.
  double left = bars[0]->x, right = bars[0]->x1;
  for (const Word* b : bars) left = std::min(left, b->x), right = std::max(right, b->x1);
  EXPECT_LE(min_x, picture.at(left + 3.6));
  EXPECT_GE(max_x, picture.at(right - 3.6));
}

// The ink of every sheet keeps a quarter inch (18 points) from each edge, its left and
// right margins equal, unless the job is wider than the paper allows (80 columns on A4).
TEST(PdfPrinter, EveryJobIsCentredAQuarterInchInsideTheEdges) {
  struct MarginCase {
    Job job;
    const char* paper;
    double width, height;
    bool wide = false;  // the listing of 80 columns
  };
  const MarginCase table[] = {
      {catalogue, "A4", 595.276, 841.89},     {catalogue, "letter", 612, 792},
      {front, "A4", 595.276, 841.89},         {front, "letter", 612, 792},
      {cases, "A4", 595.276, 841.89},         {cases, "letter", 612, 792},
      {listing, "A4", 595.276, 841.89},       {listing, "letter", 612, 792},
      {listing, "A4", 595.276, 841.89, true}, {listing, "letter", 612, 792, true},
  };
  constexpr double quarter_inch = 18, precision = 0.05;
  for (const MarginCase& c : table) {
    SCOPED_TRACE(std::string(c.job.name) + (c.wide ? " of 80 columns" : "") + " on " + c.paper);
    PdfRun run(full_tapes(30), c.paper);
    if (c.wide) testing_dbf::write_file(run.s.dir + "/KESLIST.FRM", wide_listing);
    print_job(run.s, c.job);
    const std::vector<Page> pages = word_pages(run.out + "/" + pdfs_in(run.out).at(0));
    ASSERT_FALSE(pages.empty());
    for (const Page& page : pages) {
      ASSERT_FALSE(page.empty());
      double left = c.width, right = 0, top = c.height, bottom = 0;
      for (const Word& w : page) {
        left = std::min(left, w.x), right = std::max(right, w.x1);
        top = std::min(top, w.y), bottom = std::max(bottom, w.y1);
      }
      EXPECT_NEAR(left, c.width - right, 1.0);
      if (c.wide && c.paper[0] == 'A')
        EXPECT_NEAR(left, (c.width - 80 * 7.2) / 2, precision);
      else
        EXPECT_GE(left, quarter_inch - precision);
      EXPECT_GE(top, quarter_inch - precision);
      EXPECT_GE(c.height - bottom, quarter_inch - precision);
    }
  }
}

struct SheetCase {
  const char* paper;
  Job job;
  int labels;
  std::vector<int> per_sheet;
};

TEST(PdfPrinter, ASheetHoldsWholeLabelsOnly) {
  const SheetCase table[] = {
      {"A4", cases, 1, {1}},          {"A4", cases, 5, {2, 2, 1}},
      {"letter", cases, 4, {2, 2}},   {"A4", front, 1, {1}},
      {"A4", front, 30, {13, 13, 4}}, {"letter", front, 30, {12, 12, 6}},
      {"letter", front, 12, {12}},
  };
  for (const SheetCase& c : table) {
    SCOPED_TRACE(std::string(c.job.name) + " x" + std::to_string(c.labels) + " on " + c.paper);
    PdfRun run(tapes(c.labels), c.paper);
    print_job(run.s, c.job);
    const Sheets sheets = pdf_text(run.out + "/" + pdfs_in(run.out).at(0));
    std::vector<int> per_sheet;
    int tape = 0;
    for (const auto& sheet : sheets) {
      // A case label is 26 lines from rule to rule; a front label one line of text.
      const size_t lines_per_label = c.job == cases ? 26 : 1;
      per_sheet.push_back(static_cast<int>(sheet.size() / lines_per_label));
      EXPECT_EQ(sheet.size() % lines_per_label, 0u) << "a label cut at a sheet's end";
      for (size_t at = 0; at < sheet.size(); at += lines_per_label) {
        ++tape;
        if (c.job == cases) {
          EXPECT_EQ(sheet[at], " " + std::string(47, '-'));
          EXPECT_EQ(sheet[at + 25], " " + std::string(47, '-'));
          EXPECT_EQ(sheet[at + 7].substr(0, 5), "|" + str(tape, 4));
        } else {
          const std::string line = sheet[at].substr(sheet[at].find_first_not_of(' '));
          EXPECT_EQ(line.substr(0, line.find(' ')), std::to_string(tape));
        }
      }
    }
    EXPECT_EQ(per_sheet, c.per_sheet);
  }
}

TEST(PdfPrinter, AJobWithNothingToPrintMakesNoDocumentAndStartsNoCommand) {
  PdfRun run({});
  print_job(run.s, cases);
  EXPECT_TRUE(pdfs_in(run.out).empty());
  PdfRun piped({});
  piped.s.settings["SPOOL_PRINTER"] = "|touch " + piped.s.dir + "/started";
  print_job(piped.s, front);
  EXPECT_FALSE(piped.s.exists("started"));
}

TEST(PdfPrinter, ANameTakenIsNeverOverwritten) {
  PdfRun run(tapes(2));
  const std::string taken = run.out + "/20261220-100000-catalogue.pdf";
  testing_dbf::write_file(taken, "someone's file");
  print_job(run.s, catalogue);
  print_job(run.s, catalogue);  // each run's clock starts at the same second
  EXPECT_EQ(testing_dbf::read_file(taken), "someone's file");
  const std::vector<std::string> names = pdfs_in(run.out);
  ASSERT_EQ(names.size(), 3u);
  // A job is named by the second it begins in: on a machine slow enough for a job to
  // begin a second late, its name is that second's own, and only the checks that nothing
  // was overwritten and that each document is whole hold.
  if (names[2] == "20261220-100000-catalogue.pdf" && names[1].rfind("20261220-100000-", 0) == 0) {
    EXPECT_EQ(names, (std::vector<std::string>{"20261220-100000-catalogue-2.pdf",
                                               "20261220-100000-catalogue-3.pdf",
                                               "20261220-100000-catalogue.pdf"}));
  }
  for (const std::string& name : names) {
    if (run.out + "/" + name == taken) continue;
    EXPECT_NE(pdf_text(run.out + "/" + name).at(0).at(0).find("Catalog"), std::string::npos)
        << name;
  }
}

TEST(PdfPrinter, APipedDocumentReachesTheCommand) {
  PdfRun run(tapes(3), "letter");
  run.s.settings["SPOOL_PRINTER"] = "|cat > " + run.s.dir + "/piped.pdf";
  print_job(run.s, cases);
  EXPECT_EQ(pdf_text(run.s.dir + "/piped.pdf").size(), 2u);
  EXPECT_TRUE(pdfs_in(run.out).empty());
}

// Holds a waiting Alt-C back until the job's document has begun in `folder`.
class AltCOnceWriting : public HeadlessDisplay {
 public:
  explicit AltCOnceWriting(std::string folder) : folder_(std::move(folder)) {}
  bool take_alt_c() override { return !fs::is_empty(folder_) && HeadlessDisplay::take_alt_c(); }

 private:
  std::string folder_;
};

// Alt-C, then Q or A, in the middle of a job: the part printed is kept under a name that
// says it was cut short, never the job's own.
TEST(PdfPrinter, AJobCutShortByTheProgramsEndIsNamedSo) {
  for (const char answer : {'q', 'a'}) {
    SCOPED_TRACE(answer);
    PdfRun run(tapes(300));
    fs::copy_file(SPOOL_SOURCE_DIR "/data/KESLIST.FRM", run.s.dir + "/KESLIST.FRM");
    AltCOnceWriting display(run.out);
    display.push_key(key::enter);
    display.push_text("4N2");
    display.push_key(key::alt_c);
    display.push_key(answer);
    run.s.run(display);
    ASSERT_TRUE(run.s.quitted);
    EXPECT_EQ(pdfs_in(run.out),
              std::vector<std::string>{"20261220-100000-catalogue-cut-short.pdf"});
    const Sheets sheets = pdf_text(run.out + "/20261220-100000-catalogue-cut-short.pdf");
    EXPECT_GE(sheets.size(), 1u);
  }
  PdfRun whole(tapes(300));
  print_job(whole.s, catalogue);
  EXPECT_EQ(pdfs_in(whole.out), std::vector<std::string>{"20261220-100000-catalogue.pdf"});
}

// Blank lines fill no sheet of their own: a job with a sheet's worth of them (or more)
// before, between or after its text has ink on every page.
TEST(PdfPrinter, BlankLinesMakeNoEmptyPage) {
  const int lines = paper_size(Paper::a4).lines;
  const std::string sheet(static_cast<size_t>(lines), '\n'), more = sheet + sheet + "\n\n";
  const struct {
    std::string job;
    Sheets sheets;
  } jobs[] = {
      {"first\n" + sheet + "last\n", {{"first"}, {"last"}}},
      {sheet + "last\n", {{"last"}}},
      {"first\n" + more, {{"first"}}},
      {"first\r\n" + more + "last\r\n" + more, {{"first"}, {"last"}}},
  };
  for (const auto& c : jobs) {
    table_testing::TempDir dir;
    const Dos dos(Settings{{"SPOOL_PRINTER_TYPE", "pdf"},
                           {"SPOOL_PRINTER", dir.path()},
                           {"SPOOL_PAPER", "A4"},
                           {"SPOOL_CLOCK", "2026-12-20 10:00:00"}});
    {
      std::unique_ptr<PrintDevice> device = open_pdf_device(dos, "catalogue", {});
      ASSERT_TRUE(device->write(c.job));
      ASSERT_TRUE(device->close()) << device->failure().cause;
    }
    const std::string pdf = dir.file("20261220-100000-catalogue.pdf");
    EXPECT_EQ(pdf_text(pdf), c.sheets) << c.job.size();
    EXPECT_NE(output_of("pdfinfo '" + pdf + "'")
                  .find("Pages:           " + std::to_string(c.sheets.size()) + "\n"),
              std::string::npos)
        << c.job.size();
  }
}

// A failing printer gets the failure report, and no document is left under its name.
TEST(PdfPrinter, AFailureIsReportedAndLeavesNoDocument) {
  struct FailCase {
    std::string printer;  // under the scenario's folder, or a command
    std::string expected;
  };
  const FailCase table[] = {
      {"missing-folder", "DOS error 3"},
      {"|cat > /dev/full", "DOS error 29"},
      {"|exit 3", "DOS error 29"},
  };
  for (const FailCase& c : table) {
    SCOPED_TRACE(c.printer);
    PdfRun run(tapes(3));
    run.s.settings["SPOOL_PRINTER"] = c.printer[0] == '|' ? c.printer : run.s.dir + "/" + c.printer;
    std::string report;
    run.s.keys(key::enter, "4", "N", cases.key, key::enter, key::enter);
    run.s.display.at_next_key([&](const Screen& sc) { report = sc.row_text(0); });
    run.s.keys("I");
    run.s.run();
    EXPECT_NE(report.find(c.expected), std::string::npos) << report;
    EXPECT_EQ(run.s.screen().text(2, 26, 29), kMainTitle);
    EXPECT_TRUE(pdfs_in(run.out).empty());
    EXPECT_FALSE(run.s.exists("missing-folder"));
  }
}

// The utf-8 printer sends the pdf printer's sheets: the same lines to a sheet, the same
// whole labels, none more than the paper's lines and 80 columns, each sheet ended by a form
// feed (a spooler starts each job on a sheet of its own, so none comes before the first).
TEST(Utf8Printer, EveryJobIsThePdfPrintersSheets) {
  for (const Job& job : {catalogue, front, cases, listing}) {
    for (const char* paper : {"A4", "letter"}) {
      SCOPED_TRACE(std::string(job.name) + " on " + paper);
      Scenario utf8(tapes(70));
      utf8.settings["SPOOL_PRINTER_TYPE"] = "utf-8";
      utf8.settings["SPOOL_PAPER"] = paper;
      print_job(utf8, job);
      PdfRun run(tapes(70), paper);
      print_job(run.s, job);
      const Sheets sheets = utf8_sheets(utf8.file("PRINTER.TXT"));
      const Sheets pdf = pdf_text(run.out + "/" + pdfs_in(run.out).at(0));
      EXPECT_GT(pdf.size(), 1u);
      EXPECT_EQ(inked(sheets), pdf);
      for (const auto& sheet : sheets) {
        EXPECT_LE(sheet.size(), paper[0] == 'A' ? 66u : 62u);
        EXPECT_FALSE(sheet.back().empty()) << "a sheet ends in blank lines";
        for (const std::string& line : sheet) {
          size_t characters = 0, at = 0;
          while (at < line.size() && next_utf8(line, at)) ++characters;
          EXPECT_EQ(at, line.size()) << "not UTF-8: " << line;
          EXPECT_LE(characters, 80u) << line;
        }
      }
    }
  }
}

// Every byte but the line ends and the form feed is the character it shows as in code page
// 437, the control bytes the PC's symbols: a text filter drops control characters, and a
// tab, a backspace or an escape would move its head.
TEST(Utf8Printer, EveryByteIsTheCharacterItShowsAs) {
  char tmpl[] = "/tmp/spool-utf8-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, path = dir + "/PRINTER.TXT";
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != '\r' && b != '\n' && b != '\f') all += static_cast<char>(b);
  std::string bytes, expected;
  for (size_t at = 0; at < all.size(); at += 60) {
    bytes += all.substr(at, 60) + "\r\n";
    expected += (at > 0 ? "\r\n" : "") + right_trimmed(utf8_of(all.substr(at, 60), true));
  }
  {
    const Dos dos(Settings{{"SPOOL_PRINTER", path}, {"SPOOL_PRINTER_TYPE", "UTF-8"}});
    auto device = open_print_device(dos, "catalogue", {0, 80});
    EXPECT_TRUE(device->write(bytes.substr(0, 100)));
    EXPECT_TRUE(device->write(bytes.substr(100)));
    EXPECT_TRUE(device->close());
  }
  EXPECT_EQ(testing_dbf::read_file(path), expected + "\f");
  fs::remove_all(dir);
}

// A command that fails gets the failure report, as with every printer.
TEST(Utf8Printer, AFailingCommandIsReported) {
  for (const char* command : {"|exit 3", "|cat > /dev/full"}) {
    SCOPED_TRACE(command);
    Scenario s(tapes(3));
    s.settings["SPOOL_PRINTER_TYPE"] = "utf-8";
    s.settings["SPOOL_PRINTER"] = command;
    std::string report;
    s.keys(key::enter, "4", "N", cases.key, key::enter, key::enter);
    s.display.at_next_key([&](const Screen& sc) { report = sc.row_text(0); });
    s.keys("I");
    s.run();
    EXPECT_NE(report.find("DOS error 29"), std::string::npos) << report;
    EXPECT_EQ(s.screen().text(2, 26, 29), kMainTitle);
  }
}

TEST(PrinterSettings, TypeAndPaper) {
  struct SettingCase {
    Settings settings;
    PrinterType type;
    Paper paper;
  };
  const SettingCase table[] = {
      {{}, PrinterType::cp437, Paper::a4},
      {{{"SPOOL_PRINTER_TYPE", "PDF"}, {"SPOOL_PAPER", "Letter"}}, PrinterType::pdf, Paper::letter},
      {{{"SPOOL_PRINTER_TYPE", "utf-8"}, {"SPOOL_PAPER", "a4"}}, PrinterType::utf8, Paper::a4},
      {{{"SPOOL_PRINTER_TYPE", "laser"}, {"SPOOL_PAPER", "A5"}}, PrinterType::cp437, Paper::a4},
      {{{"LANG", "C"}}, PrinterType::cp437, Paper::a4},
      {{{"LANG", "no_SUCH.UTF-8"}}, PrinterType::cp437, Paper::a4},
  };
  for (const SettingCase& c : table) {
    const Dos dos(c.settings);
    EXPECT_EQ(dos.printer_type(), c.type) << (&c - table);
    EXPECT_EQ(dos.paper(), c.paper) << (&c - table);
  }
  // The pdf printer's folder is the current directory unless one is named.
  const Dos pdf(Settings{{"SPOOL_PRINTER_TYPE", "pdf"}});
  EXPECT_EQ(pdf.printer(), fs::current_path().string());
}

// The paper of a locale that states Letter, compiled for the test with localedef.
TEST(PrinterSettings, PaperFollowsTheLocale) {
  char tmpl[] = "/tmp/spool-locale-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  if (std::system(("localedef -i en_US -f UTF-8 " + dir + "/en_US.UTF-8 2>/dev/null").c_str()) !=
      0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "localedef cannot make en_US here";
  }
  const char* saved = getenv("LOCPATH");
  setenv("LOCPATH", dir.c_str(), 1);
  EXPECT_EQ(Dos(Settings{{"LANG", "en_US.UTF-8"}}).paper(), Paper::letter);
  EXPECT_EQ(Dos(Settings{{"LC_PAPER", "en_US.UTF-8"}, {"LANG", "C"}}).paper(), Paper::letter);
  EXPECT_EQ(Dos(Settings{{"LC_ALL", "C"}, {"LC_PAPER", "en_US.UTF-8"}}).paper(), Paper::a4);
  EXPECT_EQ(Dos(Settings{{"LANG", "en_US.UTF-8"}, {"SPOOL_PAPER", "A4"}}).paper(), Paper::a4);
  if (saved)
    setenv("LOCPATH", saved, 1);
  else
    unsetenv("LOCPATH");
  fs::remove_all(dir);
}

}  // namespace
