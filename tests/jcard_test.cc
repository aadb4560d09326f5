// spoolchronicle-tool jcard, the real binaries on real tables, its documents read back with
// poppler's pdfinfo and pdftotext: every word of a card inside one of its panels, the
// cards of the range in order, whole cards to a sheet, names never replaced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>

#include "dbf_peer.h"
#include "jcard/card_geometry.h"
#include "jcard_command/card_job.h"
#include "jcard_command/shell_label_job.h"
#include "layout/tape_layout.h"
#include "pdf_words.h"
#include "power_cut.h"
#include "scenario.h"
#include "table_support.h"
#include "tool/shared/table_check.h"

namespace fs = std::filesystem;

namespace {

using table_testing::run_command;

using pdf_words::Page;
using pdf_words::Word;
using pdf_words::word_pages;

bool inside(const Word& w, const jcard::Box& b) {
  constexpr double slack = 0.5;  // pdftotext's boxes are the font's, a little past the ink
  return w.x >= b.x - slack && w.x1 <= b.right() + slack && w.y >= b.y - slack &&
         w.y1 <= b.bottom() + slack;
}

std::string jcard(const Scenario& s, const std::string& args) {
  return run_command("cd '" + s.dir + "' && SPOOL_CLOCK='2026-12-20 10:00:00' " + SPOOL_TOOL +
                     " jcard " + args + " </dev/null");
}

std::vector<Tape> table_of_cases() {
  std::map<std::string, std::string> full, one{{"SS11", "Fine Office Song"}};
  for (size_t k = 0; k < 20; ++k)
    full[std::string(tapes::songs[k])] = "Song" + std::to_string(k) + " " + std::string(24, 'm');
  Tape deleted = tape(5, "Gone Tape", "Nobody", one);
  deleted.deleted = true;
  return {tape(1, "Twenty Songs", "Many Hands", full), tape(2, "Single", "Solo Voice", one),
          tape(3, "THE QUICK BROWN FOX JUMPS OVER", "Loud Letters", one),
          tape(4, "Caf\x82 \xC9\xCD\xBB Se\xA4or", "St\x84r \x9B\xE1", one), deleted};
}

// Tapes 1 to `count`, each with twenty songs.
std::vector<Tape> numbered_tapes(int count) {
  std::map<std::string, std::string> songs;
  for (size_t k = 0; k < 20; ++k) songs[std::string(tapes::songs[k])] = "Song " + std::to_string(k);
  std::vector<Tape> out;
  for (int n = 1; n <= count; ++n)
    out.push_back(tape(n, "Tape " + std::to_string(n), "Band", songs));
  return out;
}

// Every word of every card in one of its panels, the spine's words on the spine; gives the
// tape numbers on the flaps, card after card.
std::vector<long> cards_of(const std::string& pdf, double width, double height, jcard::Flap flap,
                           std::vector<std::string>& fronts) {
  const std::vector<jcard::Box> places = jcard::sheet_cards(width, height, flap);
  const jcard::CardPanels panels = jcard::card_panels(flap);
  std::vector<long> numbers;
  for (const Page& page : word_pages(pdf)) {
    for (const jcard::Box& card : places) {
      auto placed = [&](const jcard::Box& p) {
        return jcard::Box{card.x + p.x, card.y + p.y, p.width, p.height};
      };
      std::string front, flap_text;
      bool any = false;
      for (const Word& w : page) {
        if (!inside(w, card)) continue;
        any = true;
        const bool in_flap = inside(w, placed(panels.flap)),
                   in_spine = inside(w, placed(panels.spine)),
                   in_front = inside(w, placed(panels.front)),
                   in_inner = flap == jcard::Flap::extended && inside(w, placed(panels.inner));
        EXPECT_TRUE(in_flap || in_spine || in_front || in_inner) << "across a fold: " << w.text;
        if (in_front) front += w.text + " ";
        if (in_flap && flap_text.empty()) flap_text = w.text;
      }
      if (!any) continue;
      numbers.push_back(std::atol(flap_text.c_str()));
      fronts.push_back(front);
    }
  }
  return numbers;
}

struct RangeCase {
  std::string args;
  std::vector<long> tapes;  // none: no document
};

TEST(JCard, EachTapeOfTheRangeHasACardWithItsTextInsideItsPanels) {
  const RangeCase table[] = {
      {"", {1, 2, 3, 4}},
      {"--paper letter", {1, 2, 3, 4}},
      {"--flap extended", {1, 2, 3, 4}},
      {"--order title --flap extended --paper Letter", {4, 2, 3, 1}},
      {"--from 3 --to 3", {3}},
      {"--from 2 --to 9999", {2, 3, 4}},
      {"--from 50 --to 60", {}},
  };
  for (const RangeCase& c : table) {
    SCOPED_TRACE(c.args);
    Scenario s(table_of_cases());
    const std::string said = jcard(s, c.args);
    const std::string pdf = s.dir + "/jcards-20261220-100000.pdf";
    if (c.tapes.empty()) {
      EXPECT_NE(said.find("no document written"), std::string::npos) << said;
      EXPECT_FALSE(fs::exists(pdf));
      continue;
    }
    ASSERT_TRUE(fs::exists(pdf)) << said;
    const bool letter = c.args.find("etter") != std::string::npos;
    const jcard::Flap flap = c.args.find("extended") != std::string::npos ? jcard::Flap::extended
                                                                          : jcard::Flap::standard;
    const std::string info = run_command("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find(letter ? "612 x 792 pts (letter)" : "595.276 x 841.89 pts (A4)"),
              std::string::npos);
    const double width = letter ? 612 : 595.276, height = letter ? 792 : 841.89;
    const size_t per_sheet = jcard::sheet_cards(width, height, flap).size();
    EXPECT_EQ(per_sheet, flap == jcard::Flap::extended ? 2u : 4u);
    std::vector<std::string> fronts;
    EXPECT_EQ(cards_of(pdf, width, height, flap, fronts), c.tapes);
    // The words each front shows, decoded from code page 437 (text extraction orders
    // them as it likes).
    const std::map<long, std::vector<std::string>> shown = {
        {1, {"Twenty", "Songs", "Many", "Hands", "Side", "One", "Two", "Song0", "Song19"}},
        {2, {"Single", "Solo", "Voice", "Fine", "Office", "Song"}},
        {3, {"THE", "QUICK", "BROWN", "Loud", "Letters"}},
        {4, {"Café", "╔═╗", "Señor", "Stär", "¢ß"}}};
    for (size_t i = 0; i < fronts.size(); ++i) {
      for (const std::string& word : shown.at(c.tapes[i]))
        EXPECT_NE((" " + fronts[i]).find(" " + word + " "), std::string::npos)
            << word << " on " << c.tapes[i] << ": " << fronts[i];
      // Thirty wide letters are too many for a column's line: wrapped, never cut.
      if (c.tapes[i] == 1) {
        EXPECT_EQ(fronts[i].find("\u2026"), std::string::npos) << fronts[i];
        // The field keeps thirty characters: 24 m's after "Song0 ", 23 after "Song10 ".
        EXPECT_EQ(std::count(fronts[i].begin(), fronts[i].end(), 'm'), 10 * 24 + 10 * 23)
            << fronts[i];
      }
    }
  }
}

// Twenty songs as wide as their fields allow, thirty capital W's: every song whole on
// the front and on the extended card's inner flap (all 600 letters there, no ellipsis),
// every word inside its panel, on both papers.
TEST(JCard, EverySongWholeEvenAtItsFieldsWidth) {
  std::map<std::string, std::string> songs;
  for (size_t k = 0; k < 20; ++k) songs[std::string(tapes::songs[k])] = std::string(30, 'W');
  const std::vector<Tape> tapes = {
      tape(1, "Wide Songs", "Wide Band", songs),
      tape(2, "One Wide Song", "Solo", {{"SS21", std::string(30, 'W')}})};
  for (const std::string args : {"--paper A4", "--paper Letter", "--flap extended"}) {
    SCOPED_TRACE(args);
    Scenario s(tapes);
    jcard(s, args);
    const std::string pdf = s.dir + "/jcards-20261220-100000.pdf";
    const bool letter = args.find("Letter") != std::string::npos;
    const jcard::Flap flap =
        args.find("extended") != std::string::npos ? jcard::Flap::extended : jcard::Flap::standard;
    const double width = letter ? 612 : 595.276, height = letter ? 792 : 841.89;
    std::vector<std::string> fronts;
    ASSERT_EQ(cards_of(pdf, width, height, flap, fronts), (std::vector<long>{1, 2}));
    const jcard::Box card = jcard::sheet_cards(width, height, flap)[0];
    const jcard::CardPanels panels = jcard::card_panels(flap);
    std::vector<jcard::Box> lists = {panels.front};
    if (flap == jcard::Flap::extended) lists.push_back(panels.inner);
    const Page page = word_pages(pdf, "-f 1 -l 1").at(0);
    for (const jcard::Box& list : lists) {
      const jcard::Box at{card.x + list.x, card.y + list.y, list.width, list.height};
      size_t letters = 0;
      for (const Word& w : page) {
        if (!inside(w, at)) continue;
        EXPECT_EQ(w.text.find("\u2026"), std::string::npos) << "cut: " << w.text;
        if (w.text.find_first_not_of('W') == std::string::npos) letters += w.text.size();
      }
      EXPECT_EQ(letters, 600u);
    }
  }
}

TEST(JCard, ADocumentNeverReplacesAFile) {
  Scenario s(table_of_cases());
  jcard(s, "");
  jcard(s, "");
  EXPECT_TRUE(fs::exists(s.dir + "/jcards-20261220-100000.pdf"));
  EXPECT_TRUE(fs::exists(s.dir + "/jcards-20261220-100000-2.pdf"));
  testing_dbf::write_file(s.dir + "/mine.pdf", "someone's file");
  const std::string said = jcard(s, "-o mine.pdf");
  EXPECT_NE(said.find("exit"), std::string::npos) << said;
  EXPECT_EQ(testing_dbf::read_file(s.dir + "/mine.pdf"), "someone's file");
  // Where the pdf printer puts its documents.
  fs::create_directory(s.dir + "/out");
  run_command("cd '" + s.dir + "' && SPOOL_CLOCK='2026-12-20 10:00:00' SPOOL_PRINTER=out " +
              SPOOL_TOOL + " jcard --printer");
  EXPECT_TRUE(fs::exists(s.dir + "/out/20261220-100000-jcards.pdf"));
  // No printer named: the current folder, as for the pdf printer.
  jcard(s, "--printer");
  EXPECT_TRUE(fs::exists(s.dir + "/20261220-100000-jcards.pdf"));
  run_command("cd '" + s.dir + "' && SPOOL_PRINTER='|cat > piped.pdf' " + SPOOL_TOOL +
              " jcard --printer --from 2 --to 2");
  std::vector<std::string> fronts;
  EXPECT_EQ(cards_of(s.dir + "/piped.pdf", 595.276, 841.89, jcard::Flap::standard, fronts),
            std::vector<long>{2});
  // A printer command that ends having read none of the document, or only its start.
  for (const char* printer : {"|sleep 1", "|head -c 10 >start.pdf"}) {
    const std::string failed = run_command("cd '" + s.dir + "' && SPOOL_PRINTER='" + printer +
                                           "' " + SPOOL_TOOL + " jcard --printer");
    EXPECT_NE(failed.find("the printer command stopped reading\n"), std::string::npos)
        << printer << "\n"
        << failed;
    EXPECT_NE(failed.find("exit 512"), std::string::npos) << printer << "\n" << failed;
  }
  for (const char* bad : {"--order price", "--paper A5", "--flap long", "--printer -o x.pdf"})
    EXPECT_NE(jcard(s, bad).find("exit"), std::string::npos) << bad;
}

// Only a tape gets a card: a blank record (an Add left with Esc) none, and a number the
// table does not hold as a number none, with a line naming its record as check does. The
// document goes to standard output with -o - or -o /dev/stdout; every line for a person
// shows control characters as "?".
TEST(JCard, OnlyATapeGetsACardAndItsLinesAreForAPerson) {
  table_testing::TempDir dir;
  std::string table =
      testing_dbf::read_file(std::string(SPOOL_FIXTURES_DIR) + "/odd_tnum_nondigits.DAT");
  const size_t header = static_cast<unsigned char>(table[8]) +
                        256 * static_cast<size_t>(static_cast<unsigned char>(table[9])),
               length = static_cast<unsigned char>(table[10]) +
                        256 * static_cast<size_t>(static_cast<unsigned char>(table[11]));
  table.replace(header + 3 * length + 1, 4, "****");  // record 4; record 3 holds " 1a2"
  testing_dbf::write_file(dir.file("KESTREL.DAT"), table);
  const auto run = [&](const std::string& args) {
    return run_command("cd '" + dir.path() + "' && " + SPOOL_TOOL + " jcard " + args +
                       " </dev/null");
  };
  const std::vector<long> tapes{1, 2, 7, 9999};  // records 5 and 9 are blank
  std::vector<std::string> fronts;
  const std::string said = run("-o cards.pdf");
  for (const char* line : {"KESTREL.DAT, record 3, field TNUM: \" 1a2\" does not read as a number",
                           "KESTREL.DAT, record 4, field TNUM: \"****\" does not read as a number",
                           "cards.pdf: 4 J-cards"})
    EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
  EXPECT_EQ(cards_of(dir.file("cards.pdf"), 595.276, 841.89, jcard::Flap::standard, fronts), tapes);
  for (const char* to : {"-", "/dev/stdout"}) {
    run(std::string("-o ") + to + " 2>/dev/null >streamed.pdf");
    EXPECT_EQ(cards_of(dir.file("streamed.pdf"), 595.276, 841.89, jcard::Flap::standard, fronts),
              tapes)
        << to;
  }
  EXPECT_FALSE(fs::exists(dir.file("-")));
  const std::string hostile = "x\x1b]0;PWN\x07y";
  // The printer's folder missing, then there (its document's name is said).
  const std::string cases[] = {"-o '" + hostile + ".pdf'",
                               "-o '" + hostile + "/cards.pdf'",
                               "--order '" + hostile + "'",
                               "'--" + hostile + "'",
                               "--printer",
                               "--printer"};
  for (const std::string& args : cases) {
    if (&args == &cases[5]) fs::create_directory(dir.file(hostile));
    const std::string printed = run_command("cd '" + dir.path() + "' && SPOOL_PRINTER='" + hostile +
                                            "' " + SPOOL_TOOL + " jcard " + args + " </dev/null");
    EXPECT_NE(printed.find("x?]0;PWN?y"), std::string::npos) << args << "\n" << printed;
    for (const char* control : {"\x1b", "\x07"})
      EXPECT_EQ(printed.find(control), std::string::npos) << args << "\n" << printed;
  }
}

// What a killed jcard --printer leaves in the printer's folder is found there whatever
// type the program's printer is.
TEST(JCard, CheckAndRepairLookInThePrinterFolderWhateverItsType) {
  Scenario s(table_of_cases());
  fs::create_directory(s.dir + "/out");
  const std::string left = s.dir + "/out/.20261220-100000-jcards.pdf.k3x9q0";
  for (const char* type : {"", "SPOOL_PRINTER_TYPE=utf8 "}) {
    testing_dbf::write_file(left, "%PDF-1.5 cut short");
    const std::string at = std::string("cd '") + s.dir + "' && SPOOL_PRINTER=out " + type;
    const std::string check = run_command(at + SPOOL_TOOL + " check");
    EXPECT_NE(check.find(".20261220-100000-jcards.pdf.k3x9q0"), std::string::npos) << check;
    run_command(at + SPOOL_TOOL + " repair");
    EXPECT_FALSE(fs::exists(left)) << type;
  }
}

}  // namespace

// A run killed while it draws leaves its hidden document under the pdf printer's pattern:
// check lists it and repair removes it, in the catalogue folder and the printer's.
TEST(JCard, WhatAKilledRunLeavesIsListedByCheckAndRemovedByRepair) {
  Scenario s(numbered_tapes(3000));
  fs::create_directory(s.dir + "/out");
  for (const std::string& args : {std::string("-o cards.pdf"), std::string("--printer")}) {
    SCOPED_TRACE(args);
    // Killed once its hidden document is there (the drawing takes seconds).
    run_command("cd '" + s.dir + "' && SPOOL_PRINTER=out SPOOL_CLOCK='2026-12-20 10:00:00' " +
                SPOOL_TOOL + " jcard " + args +
                " >/dev/null 2>&1 & pid=$!; for i in $(seq 3000); do " + "ls -A '" + s.dir + "' '" +
                s.dir + "/out' | grep -q '^\\.20261220-100000-jcards\\.pdf\\.' && break; " +
                "sleep 0.002; done; kill -9 $pid; wait $pid");
    const std::string check =
        run_command("cd '" + s.dir + "' && SPOOL_PRINTER_TYPE=pdf SPOOL_PRINTER=out " + SPOOL_TOOL +
                    " check -C '" + s.dir + "'");
    EXPECT_NE(check.find(".20261220-100000-jcards.pdf."), std::string::npos) << check;
    run_command("cd '" + s.dir + "' && SPOOL_PRINTER_TYPE=pdf SPOOL_PRINTER=out " + SPOOL_TOOL +
                " repair -C '" + s.dir + "'");
    for (const std::string& folder : {s.dir, s.dir + "/out"})
      for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find("jcards"), std::string::npos)
            << entry.path();
  }
}

namespace {

// Standard output goes nowhere while one lives.
class Quiet {
 public:
  Quiet() : saved_(::dup(1)), null_(std::fopen("/dev/null", "w")) {
    std::fflush(stdout);
    ::dup2(::fileno(null_), 1);
  }
  ~Quiet() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    std::fclose(null_);
  }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int saved_;
  std::FILE* null_;
};

// A J-card or shell-label run in this process (`job`, its writes through the disk it was
// given), at the clock and the printer folder given; what it says goes nowhere.
void run_job(const std::string& printer, const std::function<void()>& job) {
  const Quiet quiet;
  ::setenv("SPOOL_CLOCK", "2026-12-20 10:00:00", 1);
  ::setenv("SPOOL_PRINTER", printer.c_str(), 1);
  job();
}

// The document without the moment cairo made it.
std::string undated(const std::string& pdf) {
  return std::regex_replace(pdf, std::regex(R"(\(D:[^)]*\))"), "(D:)");
}

}  // namespace

// The power cut at each change a J-card run makes to the disk, for a document named with
// -o and one sent to the pdf printer's folder, and a shell-label run's: whatever the disk kept, the
// document's name holds the whole document or nothing, and every other file the run left check
// lists and repair removes.
TEST(JCard, ACutAtAnyStepLeavesTheWholeDocumentOrNoneAndNothingCheckMisses) {
  const struct {
    bool printer;
    const char* document;  // below the catalogue folder
    std::vector<Tape> tapes;
    bool labels = false;  // the shell labels' document instead of the J-cards'
  } cases[] = {{false, "cards.pdf", table_of_cases()},
               // Enough tapes that the document goes out in pieces while the cards are drawn.
               {true, "out/20261220-100000-jcards.pdf", numbered_tapes(600)},
               {true, "out/20261220-100000-shell-labels.pdf", numbered_tapes(300), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    auto run = [&](FileSystem& disk, const std::string& folder) {
      const std::string output = c.printer ? "" : folder + "/cards.pdf";
      if (c.labels) {
        jcard_job::LabelOptions o;
        o.place.folder = folder;
        o.printer = c.printer;
        o.output = output;
        run_job(folder + "/out", [&] { jcard_job::run_shell_labels(o, disk); });
      } else {
        jcard_job::Options o;
        o.place.folder = folder;
        o.printer = c.printer;
        o.output = output;
        run_job(folder + "/out", [&] { jcard_job::run(o, disk); });
      }
    };
    std::string whole;
    {
      Scenario s(c.tapes);
      fs::create_directory(s.dir + "/out");
      PosixFileSystem host;
      run(host, s.dir);
      whole = undated(table_testing::read_bytes(s.dir + "/" + c.document));
      ASSERT_NE(whole.find("%%EOF"), std::string::npos);
    }
    size_t cuts = 0;
    for (int changes = 0;; ++changes) {
      Scenario s(c.tapes);
      fs::create_directory(s.dir + "/out");
      table_testing::PowerCutDisk disk;
      disk.watch(s.dir);
      disk.cut_after(changes);
      try {
        run(disk, s.dir);
      } catch (const table_testing::PowerCut&) {
      } catch (const tool::ToolError&) {
      }
      // Past the last change the cut comes after the run: its document was promised.
      const bool done = !disk.cut();
      cuts += done ? 0 : 1;
      for (size_t outcome = 0; outcome < disk.outcomes(); ++outcome) {
        SCOPED_TRACE("cut at change " + std::to_string(changes) + ", outcome " +
                     std::to_string(outcome));
        disk.leave(outcome);
        const std::string document = s.dir + "/" + c.document;
        EXPECT_TRUE(!done || fs::exists(document)) << "the document is lost";
        if (fs::exists(document)) {
          EXPECT_TRUE(undated(table_testing::read_bytes(document)) == whole)
              << "a document not whole under its name";
        }
        const tool::CatalogueCheck check = tool::check_catalogue(s.dir, s.dir + "/out");
        for (const std::string& folder : {s.dir, s.dir + "/out"})
          for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string path = entry.path().string(), name = entry.path().filename();
            if (path == document || name == "KESTREL.DAT" || name == "COLOUR.SET" ||
                entry.is_directory())
              continue;
            EXPECT_NE(std::find(check.leftovers.begin(), check.leftovers.end(), path),
                      check.leftovers.end())
                << "check does not list " << path;
          }
        PosixFileSystem host;
        for (const std::string& folder : {s.dir, s.dir + "/out"}) remove_leftovers(host, folder);
        for (const std::string& folder : {s.dir, s.dir + "/out"})
          for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".pdf."), std::string::npos)
                << "repair leaves " << entry.path();
      }
      if (done) break;
    }
    EXPECT_GE(cuts, 5u);  // the new file, its bytes, its sync, the rename and its sync
  }
}
