// spoolchronicle-tool shell-labels, the real binaries on real tables, the documents read
// back with poppler's pdftotext: each tape's two labels in turn, every word inside its own
// label and off the cassette's window, on every sheet; --start and --offset moving the
// words by just their amounts; what it cannot take refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <tuple>

#include "dbf_peer.h"
#include "jcard/label_sheets.h"
#include "layout/tape_layout.h"
#include "pdf_words.h"
#include "scenario.h"
#include "table_support.h"

namespace fs = std::filesystem;

namespace {

using pdf_words::Page;
using pdf_words::Word;
using pdf_words::word_pages;
using table_testing::run_command;

constexpr double slack = 0.5;  // pdftotext's boxes are the font's, a little past the ink

bool inside(const Word& w, const jcard::Box& b) {
  return w.x >= b.x - slack && w.x1 <= b.right() + slack && w.y >= b.y - slack &&
         w.y1 <= b.bottom() + slack;
}
bool meets(const Word& w, const jcard::Box& b) {
  return w.x < b.right() - slack && w.x1 > b.x + slack && w.y < b.bottom() - slack &&
         w.y1 > b.y + slack;
}

std::string shell_labels(const Scenario& s, const std::string& args, const std::string& env = "") {
  return run_command("cd '" + s.dir + "' && SPOOL_CLOCK='2026-12-20 10:00:00' " + env + " " +
                     SPOOL_TOOL + " shell-labels " + args + " </dev/null");
}

std::vector<Tape> tapes_for_labels() {
  std::map<std::string, std::string> wide, few{{"SS11", "First Song"}, {"SS21", "Other Side"}};
  for (size_t k = 0; k < 20; ++k) wide[std::string(tapes::songs[k])] = std::string(30, 'W');
  std::vector<Tape> out = {tape(7, std::string(30, 'W'), std::string(30, 'W'), wide),
                           tape(12, "Caf\x82 Blues", "Z\x89 Band", few)};
  for (int n = 20; n < 26; ++n) out.push_back(tape(n, "Tape " + std::to_string(n), "Band", few));
  return out;
}

// The words of each label used, label after label over the pages from `first` of the
// first sheet; every word on a page inside one label and off its window.
std::vector<std::vector<Word>> label_words(const std::string& pdf, const jcard::LabelSheet& sheet,
                                           size_t first, double dx = 0, double dy = 0) {
  std::vector<jcard::Box> places = jcard::sheet_labels(sheet);
  for (jcard::Box& b : places) b.x += dx, b.y += dy;
  std::vector<std::vector<Word>> out;
  size_t page_number = 0;
  for (const Page& page : word_pages(pdf)) {
    std::vector<std::vector<Word>> on_page(places.size());
    for (const Word& w : page) {
      size_t found = places.size();
      for (size_t i = 0; i < places.size(); ++i)
        if (inside(w, places[i])) found = i;
      EXPECT_LT(found, places.size()) << "off every label: " << w.text;
      if (found == places.size()) continue;
      const jcard::Box window{places[found].x + sheet.window.x, places[found].y + sheet.window.y,
                              sheet.window.width, sheet.window.height};
      EXPECT_FALSE(meets(w, window)) << "over the window: " << w.text;
      on_page[found].push_back(w);
    }
    for (size_t i = page_number == 0 ? first : 0; i < places.size(); ++i)
      if (!on_page[i].empty()) out.push_back(on_page[i]);
    ++page_number;
  }
  return out;
}

bool has_word(const std::vector<Word>& words, const std::string& text) {
  for (const Word& w : words)
    if (w.text == text) return true;
  return false;
}

struct SheetCase {
  std::string args, env;
  std::string sheet;
  bool letter;
  std::string paper;  // as pdfinfo names it
};

TEST(ShellLabels, EachTapeHasItsTwoLabelsInTurnWithItsTextInsideThemOnEverySheet) {
  const SheetCase cases[] = {
      {"--sheet letter-12", "", "letter-12", true, "612 x 792 pts (letter)"},
      {"--sheet A4-12", "", "a4-12", false, "595.276 x 841.89 pts (A4)"},
      {"--sheet plain", "SPOOL_PAPER=A4", "plain", false, "595.276 x 841.89 pts (A4)"},
      {"--sheet plain", "SPOOL_PAPER=Letter", "plain", true, "612 x 792 pts (letter)"},
      {"", "SPOOL_PAPER=Letter", "letter-12", true, "612 x 792 pts (letter)"},
      {"", "SPOOL_PAPER=A4", "a4-12", false, "595.276 x 841.89 pts (A4)"},
  };
  const std::vector<long> numbers = {7, 12, 20, 21, 22, 23, 24, 25};
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.args + " " + c.env);
    Scenario s(tapes_for_labels());
    const std::string said = shell_labels(s, c.args, c.env);
    const std::string pdf = s.dir + "/shell-labels-20261220-100000.pdf";
    ASSERT_TRUE(fs::exists(pdf)) << said;
    EXPECT_NE(said.find("16 shell labels (8 tapes)"), std::string::npos) << said;
    EXPECT_NE(run_command("pdfinfo '" + pdf + "'").find(c.paper), std::string::npos);
    jcard::LabelSheet sheet;
    ASSERT_TRUE(jcard::find_label_sheet(c.sheet, c.letter, sheet));
    const std::vector<std::vector<Word>> labels = label_words(pdf, sheet, 0);
    ASSERT_EQ(labels.size(), 2 * numbers.size());
    for (size_t i = 0; i < labels.size(); ++i) {
      const std::string number = std::to_string(numbers[i / 2]);
      EXPECT_TRUE(has_word(labels[i], number)) << "label " << i << " has not " << number;
      EXPECT_TRUE(has_word(labels[i], i % 2 == 0 ? "A" : "B")) << "label " << i;
    }
    EXPECT_TRUE(has_word(labels[2], "Café") && has_word(labels[2], "Zë")) << "decoded";
    EXPECT_TRUE(has_word(labels[2], "First") && !has_word(labels[2], "Other"));
    EXPECT_TRUE(has_word(labels[3], "Other") && !has_word(labels[3], "First"));
  }
}

// The label boxes of a run that starts at label K and is moved by X,Y mm are the first
// run's boxes K labels on, moved by just that much.
TEST(ShellLabels, StartAndOffsetMoveEveryWordByTheirAmounts) {
  jcard::LabelSheet sheet;
  ASSERT_TRUE(jcard::find_label_sheet("letter-12", true, sheet));
  const std::vector<jcard::Box> places = jcard::sheet_labels(sheet);
  const struct {
    std::string args, env;
    size_t start;
    double dx_mm, dy_mm;
  } cases[] = {{"--start 4 --offset 1.5,-2", "", 3, 1.5, -2},
               {"--start 12", "SPOOL_LABEL_OFFSET=-0.5,0.75", 11, -0.5, 0.75},
               {"--offset 3,1", "SPOOL_LABEL_OFFSET=9,9", 0, 3, 1}};
  Scenario s(tapes_for_labels());
  shell_labels(s, "--sheet letter-12 -o plain-run.pdf");
  const std::vector<Page> first = word_pages(s.dir + "/plain-run.pdf");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + " " + c.env);
    fs::remove(s.dir + "/moved.pdf");
    shell_labels(s, "--sheet letter-12 -o moved.pdf " + c.args, c.env);
    const double dx = c.dx_mm * jcard::points_per_mm, dy = c.dy_mm * jcard::points_per_mm;
    const std::vector<Page> moved = word_pages(s.dir + "/moved.pdf");
    // Label n of the first run is label n + start of the moved run, over the sheets.
    size_t compared = 0;
    for (size_t label = 0; label < 16; ++label) {
      const size_t to = label + c.start;
      const jcard::Box& from_box = places[label % places.size()];
      const jcard::Box& to_box = places[to % places.size()];
      const Page& a = first.at(label / places.size());
      const Page& b = moved.at(to / places.size());
      std::vector<Word> words_a, words_b;
      for (const Word& w : a)
        if (inside(w, from_box)) words_a.push_back(w);
      for (const Word& w : b)
        if (inside(w, {to_box.x + dx, to_box.y + dy, to_box.width, to_box.height}))
          words_b.push_back(w);
      // Text extraction orders a label's words as it likes: by text and place in the label.
      auto order = [](std::vector<Word>& words, const jcard::Box& box) {
        std::sort(words.begin(), words.end(), [&](const Word& p, const Word& q) {
          return std::make_tuple(p.text, std::lround((p.x - box.x) * 10),
                                 std::lround((p.y - box.y) * 10)) <
                 std::make_tuple(q.text, std::lround((q.x - box.x) * 10),
                                 std::lround((q.y - box.y) * 10));
        });
      };
      order(words_a, from_box);
      order(words_b, {to_box.x + dx, to_box.y + dy, 0, 0});
      ASSERT_EQ(words_a.size(), words_b.size()) << "label " << label;
      for (size_t i = 0; i < words_a.size(); ++i) {
        EXPECT_EQ(words_a[i].text, words_b[i].text);
        EXPECT_NEAR(words_b[i].x - words_a[i].x, to_box.x - from_box.x + dx, 0.05);
        EXPECT_NEAR(words_b[i].y - words_a[i].y, to_box.y - from_box.y + dy, 0.05);
        ++compared;
      }
    }
    EXPECT_GT(compared, 16u);
  }
}

TEST(ShellLabels, WhatItCannotTakeIsRefusedNamingItAndNothingIsWritten) {
  const struct {
    std::string args, env, named;
  } cases[] = {
      {"--offset 3", "", "--offset"},
      {"--offset a,b", "", "--offset"},
      {"--offset 1,2,3", "", "--offset"},
      {"--offset 30,0", "", "--offset"},
      {"--offset nan,0", "", "--offset"},
      {"", "SPOOL_LABEL_OFFSET='1;2'", "SPOOL_LABEL_OFFSET"},
      {"--start 0", "", "--start"},
      {"--start 13 --sheet letter-12", "", "--start"},
      {"--start 11 --sheet plain", "SPOOL_PAPER=A4", "--start"},
      {"--sheet round", "", "--sheet"},
      {"--order price", "", "--order"},
      {"--printer -o x.pdf", "", "-o or --printer"},
      {"", "SPOOL_PAPER=A5", "SPOOL_PAPER"},
  };
  Scenario s(tapes_for_labels());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + " " + c.env);
    const std::string said = shell_labels(s, c.args, c.env);
    EXPECT_NE(said.find("exit"), std::string::npos) << said;
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
  }
  for (const auto& entry : fs::directory_iterator(s.dir))
    EXPECT_EQ(entry.path().string().find(".pdf"), std::string::npos) << entry.path();
}

TEST(ShellLabels, ADocumentNeverReplacesAFileAndGoesWhereThePdfPrinterSends) {
  Scenario s(tapes_for_labels());
  shell_labels(s, "");
  shell_labels(s, "");
  EXPECT_TRUE(fs::exists(s.dir + "/shell-labels-20261220-100000.pdf"));
  EXPECT_TRUE(fs::exists(s.dir + "/shell-labels-20261220-100000-2.pdf"));
  testing_dbf::write_file(s.dir + "/mine.pdf", "someone's file");
  EXPECT_NE(shell_labels(s, "-o mine.pdf").find("nothing replaced"), std::string::npos);
  EXPECT_EQ(testing_dbf::read_file(s.dir + "/mine.pdf"), "someone's file");
  fs::create_directory(s.dir + "/out");
  shell_labels(s, "--printer", "SPOOL_PRINTER=out");
  EXPECT_TRUE(fs::exists(s.dir + "/out/20261220-100000-shell-labels.pdf"));
  shell_labels(s, "--printer --from 12 --to 12", "SPOOL_PRINTER='|cat > piped.pdf'");
  jcard::LabelSheet sheet;
  ASSERT_TRUE(jcard::find_label_sheet("a4-12", false, sheet));
  EXPECT_EQ(label_words(s.dir + "/piped.pdf", sheet, 0).size(), 2u);
  EXPECT_NE(shell_labels(s, "--from 50 --to 60").find("no document written"), std::string::npos);
  // A hidden document a killed run leaves is the pdf printer's kind of leftover.
  testing_dbf::write_file(s.dir + "/.20261220-100000-shell-labels.pdf.Ab3dE9", "%PDF-1.5");
  EXPECT_NE(run_command(std::string(SPOOL_TOOL) + " check -C '" + s.dir + "'")
                .find(".20261220-100000-shell-labels.pdf.Ab3dE9"),
            std::string::npos);
}

}  // namespace
