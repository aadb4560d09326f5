// The benchmark's tables: each operation with the program's time, sqlite3's and the
// floor's, the ratios and the targets; and the growth of each time with the catalogue.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The medians of one catalogue size.
struct SizeFigures {
  long tapes = 0;
  long printed_tapes = 0;  // tapes in the printing catalogue
  uint64_t table_bytes = 0;
  int runs = 0;
  std::map<std::string, double> program;    // seconds by operation
  std::map<std::string, uint64_t> printed;  // bytes by print job
  std::map<std::string, double> sqlite;     // create index, song queries, delete vacuum
  std::map<std::string, double> floor;      // read, sort, song pass, copy sync
  std::map<std::string, double> pdf_peer;   // seconds by print job, the PDF peer
  long anon_peak_kb = -1;
  // spoolchronicle-tool: export, import, find, and its peers' ogr2ogr export, sqlite3
  // export and sqlite3 import; the largest RssAnon of its commands.
  std::map<std::string, double> tool;
  long tool_anon_peak_kb = -1;
  // The HTML page (page_runs.h): export html, shown, peer shown, keystroke (seconds), peak
  // kB, peer peak kB; and why the peer was stopped.
  std::map<std::string, double> page;
  std::string page_note;
};

// Prints the table of one size; `judge` adds whether each target is met. Returns the
// number of targets judged and not met.
int print_size_table(std::FILE* out, const SizeFigures& f, bool judge);
// Prints how each time grows from size to size against n log n. Returns the number of
// operations that grew faster.
int print_growth(std::FILE* out, const std::vector<SizeFigures>& sizes);

}  // namespace bench
