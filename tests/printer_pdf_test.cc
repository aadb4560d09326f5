// The utf-8 and pdf printers, read back by real tools: iconv for the UTF-8 text, and
// poppler's pdftotext, pdffonts and pdfinfo for the documents.
#include "services/print/printer_pdf.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/cp437.h"
#include "common/utf8.h"
#include "common/values.h"
#include "scenario.h"
#include "services/print/print_device.h"

namespace fs = std::filesystem;

namespace {

using Settings = std::map<std::string, std::string>;
using Sheets = std::vector<std::vector<std::string>>;

// What a command writes on its standard output.
std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  pclose(pipe);
  return out;
}

// Code page 437 in UTF-8, control bytes as they are or as the symbols they show as.
std::string utf8_of(const std::string& cp437, bool symbols = false) {
  std::string out;
  for (char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    append_utf8(out, b < 0x20 && !symbols ? b : cp437_to_unicode(b));
  }
  return out;
}

std::string right_trimmed(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// Each sheet's lines with ink on them, in order, without the blanks the sheet's margin
// puts before every line (pdftotext keeps the text of a line but not the empty lines
// between, so the empty lines are left out on both sides).
Sheets inked(Sheets sheets) {
  for (auto& sheet : sheets) {
    std::erase_if(sheet, [](const std::string& l) { return l.empty(); });
    size_t indent = std::string::npos;
    for (const std::string& l : sheet) indent = std::min(indent, l.find_first_not_of(' '));
    for (std::string& l : sheet) l.erase(0, indent);
  }
  return sheets;
}

// A document's text as pdftotext reads it at 10 characters per inch, sheet by sheet.
Sheets pdf_text(const std::string& path) {
  const std::string text = output_of("pdftotext -layout -fixed 7.2 '" + path + "' -");
  Sheets sheets(1);
  std::string line;
  for (char c : text) {
    if (c == '\f') {
      sheets.emplace_back();
    } else if (c == '\n') {
      sheets.back().push_back(right_trimmed(line));
      line.clear();
    } else {
      line += c;
    }
  }
  if (sheets.back().empty()) sheets.pop_back();
  return inked(sheets);
}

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

std::vector<std::string> pdfs_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<Tape> tapes(int count) {
  std::vector<Tape> out;
  for (int n = 1; n <= count; ++n)
    out.push_back(tape(n, "Caf\x82 \xC9\xCD\xBB N\xA4" + std::to_string(n), "St\x84r \xB3\xC4\xDB",
                       {{"SS11", "Song \x9C\xE6\xE1"},
                        {"SS110", "\xDA\xC4\xBF"},
                        {"SS21", "Other \xAB"},
                        {"SS210", std::string(30, '\xDB')}}));
  return out;
}

struct Job {
  const char* key;   // the menu's choice
  const char* name;  // in the document's name
};
const Job catalogue{"2", "catalogue"}, front{"3", "front-labels"}, cases{"4", "case-labels"},
    listing{"1", "listing"};

// Runs one job of the Labels and listings menu with the printer the settings name.
void print_job(Scenario& s, const Job& job) {
  fs::copy_file(SPOOL_SOURCE_DIR "/data/KESLIST.FRM", s.dir + "/KESLIST.FRM",
                fs::copy_options::skip_existing);
  s.keys(key::enter, "4", "N", job.key);
  if (job.key == front.key || job.key == cases.key) s.keys(key::enter, key::enter);
  s.run();
}

// A scenario printing to the pdf printer in the folder `out` of its own folder.
struct PdfRun {
  explicit PdfRun(const std::vector<Tape>& t, const std::string& paper = "A4") : s(t) {
    fs::create_directory(out);
    s.settings["SPOOL_PRINTER_TYPE"] = "pdf";
    s.settings["SPOOL_PRINTER"] = out;
    s.settings["SPOOL_PAPER"] = paper;
  }
  Scenario s;
  std::string out = s.dir + "/out";
};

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
      if (job.key == catalogue.key || job.key == listing.key) {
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

// Where the words sit on the page, in points, as pdftotext's word boxes give them.
struct Word {
  double x, y;
  std::string text;
};
std::vector<Word> words_on_first_page(const std::string& pdf) {
  const std::string html = output_of("pdftotext -bbox -f 1 -l 1 '" + pdf + "' -");
  std::vector<Word> words;
  for (size_t at = 0; (at = html.find("<word xMin=\"", at)) != std::string::npos;) {
    Word w{};
    w.x = std::atof(html.c_str() + at + 12);
    w.y = std::atof(html.c_str() + html.find("yMin=\"", at) + 6);
    const size_t start = html.find('>', at) + 1;
    w.text = html.substr(start, html.find('<', start) - start);
    words.push_back(w);
    at = start;
  }
  return words;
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
      const size_t lines_per_label = c.job.key == cases.key ? 26 : 1;
      per_sheet.push_back(static_cast<int>(sheet.size() / lines_per_label));
      EXPECT_EQ(sheet.size() % lines_per_label, 0u) << "a label cut at a sheet's end";
      for (size_t at = 0; at < sheet.size(); at += lines_per_label) {
        ++tape;
        if (c.job.key == cases.key) {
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
  print_job(run.s, catalogue);  // the same second of the program's clock
  EXPECT_EQ(pdfs_in(run.out), (std::vector<std::string>{"20261220-100000-catalogue-2.pdf",
                                                        "20261220-100000-catalogue-3.pdf",
                                                        "20261220-100000-catalogue.pdf"}));
  EXPECT_EQ(testing_dbf::read_file(taken), "someone's file");
  EXPECT_NE(pdf_text(run.out + "/20261220-100000-catalogue-3.pdf").at(0).at(0).find("Catalog"),
            std::string::npos);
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

TEST(Utf8Printer, EveryJobIsTheCodePage437TextInUtf8) {
  for (const Job& job : {catalogue, front, cases, listing}) {
    SCOPED_TRACE(job.name);
    Scenario text(tapes(3));
    print_job(text, job);
    Scenario utf8(tapes(3));
    utf8.settings["SPOOL_PRINTER_TYPE"] = "utf-8";
    print_job(utf8, job);
    EXPECT_EQ(utf8.file("PRINTER.TXT"), utf8_of(text.file("PRINTER.TXT")));
    EXPECT_EQ(output_of("iconv -f utf-8 -t cp437 '" + utf8.dir + "/PRINTER.TXT'"),
              text.file("PRINTER.TXT"));
  }
}

TEST(Utf8Printer, EveryByteRoundTripsThroughIconv) {
  char tmpl[] = "/tmp/spool-utf8-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, path = dir + "/PRINTER.TXT";
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += "\r\n\f";
  {
    const Dos dos(Settings{{"SPOOL_PRINTER", path}, {"SPOOL_PRINTER_TYPE", "UTF-8"}});
    auto device = open_print_device(dos, "catalogue");
    EXPECT_TRUE(device->write(bytes.substr(0, 100)));
    EXPECT_TRUE(device->write(bytes.substr(100)));
    EXPECT_TRUE(device->close());
  }
  EXPECT_EQ(output_of("iconv -f utf-8 -t cp437 '" + path + "'"), bytes);
  fs::remove_all(dir);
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
