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
  // Export's writers against libcsv and nlohmann-json (tool["csv by hand"] and the rest):
  // the records whose cells they wrote, and the faster way of using nlohmann-json.
  long writer_rows = 0;
  std::string writer_way;
  // The machine's load average over the last minute, sampled at the start of each run:
  // the median and the range. The machine is shared; a ratio is of figures taken in the
  // same run, and the load says how far its absolute times can be trusted.
  double load = -1, load_low = -1, load_high = -1;
  // spoolchronicle-tool jcard on the printing catalogue (program["jcards pdf"]): the cards
  // it made and its peak RssAnon.
  long jcard_cards = 0;
  long jcard_anon_peak_kb = -1;
  // The HTML page (page_runs.h): export html, first rows, shown (complete), peer shown,
  // keystroke (seconds), peak kB, peer peak kB; and why the peer was stopped.
  std::map<std::string, double> page;
  std::string page_note;
};

// Prints the table of one size; `judge` adds whether each target is met. Returns the
// number of targets judged and not met.
int print_size_table(std::FILE* out, const SizeFigures& f, bool judge);
// Prints how each time grows from size to size against n log n. Returns the number of
// operations that grew faster.
int print_growth(std::FILE* out, const std::vector<SizeFigures>& sizes);
// Draws each operation's median time and the floors against the catalogue's size
// (plot.h); false when the file cannot be written or there is nothing to draw.
bool write_growth_plot(const std::string& path, const std::vector<SizeFigures>& sizes);

}  // namespace bench
