// The print jobs of the Labels and listings menu run on the headless display, and their
// printouts read back sheet by sheet: a PDF document's text through poppler's pdftotext, a
// utf-8 printout split at its form feeds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/cp437.h"
#include "common/utf8.h"
#include "scenario.h"

namespace printer_jobs {

namespace fs = std::filesystem;

using Sheets = std::vector<std::vector<std::string>>;

// What a command writes on its standard output.
inline std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  pclose(pipe);
  return out;
}

// Code page 437 in UTF-8, control bytes as they are or as the symbols they show as.
inline std::string utf8_of(const std::string& cp437, bool symbols = false) {
  std::string out;
  for (char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    append_utf8(out, b < 0x20 && !symbols ? b : cp437_to_unicode(b));
  }
  return out;
}

inline std::string right_trimmed(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// Each sheet's lines with ink on them, in order, without the blanks the sheet's margin
// puts before every line (pdftotext keeps the text of a line but not the empty lines
// between, so the empty lines are left out on both sides).
inline Sheets inked(Sheets sheets) {
  for (auto& sheet : sheets) {
    std::erase_if(sheet, [](const std::string& l) { return l.empty(); });
    size_t indent = std::string::npos;
    for (const std::string& l : sheet) indent = std::min(indent, l.find_first_not_of(' '));
    for (std::string& l : sheet) l.erase(0, indent);
  }
  return sheets;
}

// A document's text as pdftotext reads it at 10 characters per inch, sheet by sheet.
inline Sheets pdf_text(const std::string& path) {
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

inline std::vector<std::string> pdfs_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::vector<Tape> tapes(int count) {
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
  // By the choice's text, not by where the text stands.
  friend bool operator==(const Job& a, const Job& b) { return std::string_view(a.key) == b.key; }
};
inline const Job catalogue{"2", "catalogue"}, front{"3", "front-labels"}, cases{"4", "case-labels"},
    listing{"1", "listing"};

// Runs one job of the Labels and listings menu with the printer the settings name.
inline void print_job(Scenario& s, const Job& job) {
  fs::copy_file(SPOOL_SOURCE_DIR "/data/KESLIST.FRM", s.dir + "/KESLIST.FRM",
                fs::copy_options::skip_existing);
  s.keys(key::enter, "4", "N", job.key);
  if (job == front || job == cases) s.keys(key::enter, key::enter);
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

// Tapes with every field full, so that each job prints out to its last column.
inline std::vector<Tape> full_tapes(int count) {
  std::vector<Tape> out;
  for (int n = 1; n <= count; ++n) {
    std::map<std::string, std::string> songs;
    for (int side = 1; side <= 2; ++side)
      for (int k = 1; k <= 10; ++k)
        songs["SS" + std::to_string(side) + std::to_string(k)] = "S" + std::string(28, 'w') + "Z";
    out.push_back(
        tape(1000 + n, "T" + std::string(28, 'W') + "Z", "A" + std::string(28, 'W') + "Z", songs));
  }
  return out;
}

// A utf-8 printout split into its sheets, each ended by a form feed, its lines by CR LF.
inline Sheets utf8_sheets(const std::string& text) {
  Sheets sheets;
  size_t at = 0;
  for (size_t end; (end = text.find('\f', at)) != std::string::npos; at = end + 1) {
    sheets.emplace_back();
    for (size_t line = at;;) {
      const size_t stop = std::min(text.find("\r\n", line), end);
      sheets.back().push_back(right_trimmed(text.substr(line, stop - line)));
      EXPECT_EQ(sheets.back().back().find_first_of("\r\n"), std::string::npos)
          << "a line end other than CR LF";
      if (stop == end) break;
      line = stop + 2;
    }
  }
  EXPECT_EQ(at, text.size()) << "text after the last sheet";
  return sheets;
}

// A listing of 80 columns, no margins: wider than A4 leaves a quarter inch each side for.
inline const std::string wide_listing =
    "page width: 80\nleft margin: 0\nright margin: 0\ncolumn\ncontents: TNUM\nwidth: 4\n"
    "column\ncontents: TITLE\nwidth: 30\ncolumn\ncontents: STAR\nwidth: 30\n"
    "column\ncontents: SS11\nwidth: 13\n";

}  // namespace printer_jobs
