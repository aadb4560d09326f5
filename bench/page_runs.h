// The exported HTML page in a real browser, headless chromium (SPOOL_CHROMIUM names one;
// else chromium on the PATH), against a plain HTML table of the same rows (the sqlite3
// shell's -html output in a table) as the peer:
//   - the time until the first rows are drawn, taken in the page: a script right after
//     the page's own (which draws them from the first block, while the rest is still
//     read) waits two animation frames (the second begins once the first, with the rows,
//     is drawn) and keeps performance.now(), the time since the page was asked for; a page
//     with no rows drawn by then is a fault;
//   - the time until the page is complete, its filter ready: chromium's run that loads the
//     page and takes its screenshot, less the same run on a blank page;
//   - the page process's peak resident memory (VmHWM of its renderer);
//   - a filter keystroke: the slowest of the keystrokes typing a word into the filter, each
//     timed in the page until its rows are laid out.
// The peer is stopped when its page process passes kPeerMostKb or its run kPeerMostSeconds.
// Also timed: spoolchronicle-tool export --format html of the same table.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

inline constexpr long kPeerMostKb = 4L << 20;
inline constexpr double kPeerMostSeconds = 120;

struct PageTimes {
  double export_html = 0;
  std::optional<double> first_rows;         // seconds until the first rows are drawn
  std::optional<double> shown, peer_shown;  // seconds until the page is complete
  long peak_kb = -1, peer_peak_kb = -1;
  std::optional<double> keystroke;  // seconds
  std::string peer_note;            // why the peer was stopped, if it was
  std::vector<std::string> faults;
};

bool chromium_available();

// `table`: the catalogue's table; `live`: its records not marked deleted; `sqlite_db`: the
// sqlite3 database of the same rows ("" for none, or to leave the peer out).
PageTimes run_page(const std::string& work, const std::string& table, long live,
                   const std::string& sqlite_db);

}  // namespace bench
