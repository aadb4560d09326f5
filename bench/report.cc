#include "report.h"

#include <cmath>
#include <string_view>
#include <thread>

#include "common/basics.h"
#include "page_report.h"
#include "plot.h"

namespace bench {
namespace {

constexpr double kMB = 1e6;

std::string seconds_text(double s) {
  char b[32];
  if (s < 0.001)
    std::snprintf(b, sizeof b, "%.3f ms", s * 1e3);
  else if (s < 1)
    std::snprintf(b, sizeof b, "%.1f ms", s * 1e3);
  else
    std::snprintf(b, sizeof b, "%.2f s", s);
  return b;
}

std::string ratio_text(double r) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2fx", r);
  return b;
}

std::optional<double> find(const std::map<std::string, double>& m, const std::string& k) {
  auto it = m.find(k);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

struct Row {
  std::string operation;
  std::string program;
  std::optional<double> seconds, sqlite, floor;
  std::string target;
  std::optional<bool> met;
  std::string note;  // after the verdict
};

constexpr const char* kLine = "%-34s %10s %10s %10s %8s %7s  %-28s %-3s %5s %s\n";

std::string load_text(double load) {
  if (load < 0) return "";
  char b[16];
  std::snprintf(b, sizeof b, "%.1f", load);
  return b;
}

void print_row(std::FILE* out, const Row& r, bool judge, double load) {
  auto opt = [](const std::optional<double>& v) { return v ? seconds_text(*v) : std::string(); };
  std::string by_sqlite, by_floor;
  if (r.seconds && r.sqlite && *r.sqlite > 0) by_sqlite = ratio_text(*r.seconds / *r.sqlite);
  if (r.seconds && r.floor && *r.floor > 0) by_floor = ratio_text(*r.seconds / *r.floor);
  std::string met = !judge || !r.met ? "" : (*r.met ? "yes" : "NO");
  std::fprintf(out, kLine, r.operation.c_str(), r.program.c_str(), opt(r.sqlite).c_str(),
               opt(r.floor).c_str(), by_sqlite.c_str(), by_floor.c_str(), r.target.c_str(),
               met.c_str(), load_text(load).c_str(), r.note.c_str());
}

// A time with its targets as ratios to sqlite3 and to the floor named `floor_name` (a
// ratio of 0 sets no target; sqlite3's ratio is then shown alone).
Row timed(std::string operation, std::optional<double> seconds, std::optional<double> sqlite,
          double max_sqlite, std::optional<double> floor, double max_floor,
          const char* floor_name = "floor") {
  Row r;
  r.operation = std::move(operation);
  r.program = seconds ? seconds_text(*seconds) : "-";
  r.seconds = seconds;
  r.sqlite = sqlite;
  r.floor = floor;
  char b[64];
  if (max_sqlite > 0 && max_floor > 0)
    std::snprintf(b, sizeof b, "<=%gx sqlite3, <=%gx %s", max_sqlite, max_floor, floor_name);
  else if (max_floor > 0)
    std::snprintf(b, sizeof b, "<=%gx %s", max_floor, floor_name);
  else
    std::snprintf(b, sizeof b, "<=%gx sqlite3", max_sqlite);
  r.target = b;
  if (seconds) {
    bool met = true;
    if (sqlite && max_sqlite > 0) met = met && *seconds <= max_sqlite * *sqlite;
    if (floor && max_floor > 0) met = met && *seconds <= max_floor * *floor;
    r.met = met;
  }
  return r;
}

// A print job to a file against writing the same bytes once (`max_floor` 0: no target).
Row printing(std::string operation, std::optional<double> seconds, uint64_t bytes,
             std::optional<double> write, double max_floor) {
  Row r;
  r.operation = std::move(operation);
  if (!seconds || bytes == 0) {
    r.program = "not there";
    return r;
  }
  r = timed(r.operation, seconds, std::nullopt, 0, write, max_floor, "writing it");
  if (max_floor <= 0) {
    r.target.clear();
    r.met.reset();
  }
  char b[64];
  std::snprintf(b, sizeof b, "%.1f MB, %.0f MB/s", static_cast<double>(bytes) / kMB,
                static_cast<double>(bytes) / kMB / *seconds);
  r.note = b;
  return r;
}

// The peak of a process's own anonymous memory against its target.
Row memory_row(long peak_kb) {
  Row r;
  r.operation = "memory: own anonymous, peak";
  char b[32];
  std::snprintf(b, sizeof b, "%.1f MiB", static_cast<double>(peak_kb) / 1024);
  r.program = peak_kb < 0 ? "-" : b;
  r.target = "< 64 MiB";
  if (peak_kb >= 0) r.met = peak_kb < 64 * 1024;
  return r;
}

// The pdf printer's documents against the PDF peer on the same text; the target, at every
// size, is to be ahead of it.
int print_pdf_rows(std::FILE* out, const SizeFigures& f) {
  int unmet = 0;
  for (const char* job : {"catalogue", "case labels"}) {
    const std::string name = std::string(job) + " pdf";
    const auto program = find(f.program, name);
    const auto peer = find(f.pdf_peer, name);
    if (!program || !peer) continue;
    auto it = f.printed.find(name);
    const double mb = it == f.printed.end() ? 0 : static_cast<double>(it->second) / kMB;
    char operation[80], note[96];
    std::snprintf(operation, sizeof operation, "%s as PDF, %s tapes", job,
                  grouped(static_cast<uint64_t>(f.printed_tapes)).c_str());
    std::snprintf(note, sizeof note, "peer (enscript, ps2pdf) %s, %.2fx the program's; %.1f MB",
                  seconds_text(*peer).c_str(), *peer / *program, mb);
    const bool met = *program < *peer;
    std::fprintf(out, kLine, operation, seconds_text(*program).c_str(), "", "", "", "",
                 "ahead of the peer", met ? "yes" : "NO", load_text(f.load).c_str(), note);
    unmet += !met;
  }
  // The J-cards against the case labels of the same tapes, card for label.
  const auto cards = find(f.program, "jcards pdf");
  const auto labels = find(f.program, "case labels pdf");
  if (cards && labels && f.jcard_cards > 0 && f.printed_tapes > 0) {
    const double per_card = *cards / static_cast<double>(f.jcard_cards);
    const double per_label = *labels / static_cast<double>(f.printed_tapes);
    char operation[80], note[128];
    std::snprintf(operation, sizeof operation, "J-cards as PDF, %s tapes",
                  grouped(static_cast<uint64_t>(f.jcard_cards)).c_str());
    std::snprintf(note, sizeof note,
                  "%.3f ms a card, %.3f ms a case label (%.2fx); peak %.1f MiB own memory",
                  per_card * 1000, per_label * 1000, per_card / per_label,
                  static_cast<double>(f.jcard_anon_peak_kb) / 1024);
    // A card within a quarter more than a case label, and the job's own memory bounded
    // whatever the number of cards.
    const bool met = per_card <= 1.25 * per_label && f.jcard_anon_peak_kb < 64 * 1024;
    std::fprintf(out, kLine, operation, seconds_text(*cards).c_str(), "", "", "", "",
                 "a card <= 1.25x a case label, < 64 MiB", met ? "yes" : "NO",
                 load_text(f.load).c_str(), note);
    unmet += !met;
  }
  return unmet;
}

}  // namespace

int print_size_table(std::FILE* out, const SizeFigures& f, bool judge) {
  std::fprintf(out, "\n%s tapes (a %.0f MB table), medians of %d run%s%s\n",
               grouped(static_cast<uint64_t>(f.tapes)).c_str(),
               static_cast<double>(f.table_bytes) / kMB, f.runs, f.runs == 1 ? "" : "s",
               judge ? "" : " (targets are judged at 1,000,000 tapes)");
  if (f.load >= 0)
    std::fprintf(out,
                 "load average (1 minute) at the runs' starts: %.1f, from %.1f to %.1f, on %u "
                 "cores; each ratio is of figures taken in the same run\n",
                 f.load, f.load_low, f.load_high, std::thread::hardware_concurrency());
  const auto& p = f.program;
  // A run of the companion command's rows alone has no program table.
  if (!p.empty())
    std::fprintf(out, kLine, "operation", "program", "sqlite3", "floor", "/sqlite3", "/floor",
                 "target", "met", "load", "");
  const auto index = find(f.sqlite, "create index");
  const auto queries = find(f.sqlite, "song queries");
  const auto vacuum = find(f.sqlite, "delete vacuum");
  const auto sort = find(f.floor, "sort");
  const auto pass = find(f.floor, "song pass");
  const auto copy = find(f.floor, "copy sync");
  const auto read = find(f.floor, "read");
  std::vector<Row> rows;
  {
    Row r =
        timed("start-up to the main menu", find(p, "start-up"), index, 0, read, 1.5, "one read");
    r.note = "floor: one read of the file";
    rows.push_back(r);
  }
  {
    Row r;
    r.operation = "title lookup (Update's SEEK)";
    const auto s = find(p, "title lookup");
    r.program = s ? seconds_text(*s) : "-";
    r.target = "< 1 ms";
    if (s) r.met = *s < 0.001;
    rows.push_back(r);
  }
  {
    Row r = timed("Find Tune, a miss, whole choice", find(p, "find tune miss"), queries, 0.1, pass,
                  2, "pass");
    r.note = "search, \" Search Complete\", rebuild; floor: the song pass";
    rows.push_back(r);
  }
  rows.push_back(timed("Find Tune, longest step (5 shown)", find(p, "find tune step"), queries, 0.1,
                       pass, 2, "pass"));
  rows.push_back(
      timed("Add: the rebuild after it", find(p, "add rebuild"), index, 0.5, sort, 2, "sort"));
  rows.push_back(timed("Update: the rebuild after it", find(p, "update rebuild"), index, 0.5, sort,
                       2, "sort"));
  rows.push_back(timed("Find Tape: the rebuild after it", find(p, "find tape rebuild"), index, 0.5,
                       sort, 2, "sort"));
  rows.push_back(timed("Delete, confirmed, with its pack", find(p, "delete and pack"), vacuum, 0.5,
                       copy, 2, "copy"));
  auto bytes = [&](const char* job) {
    auto it = f.printed.find(job);
    return it == f.printed.end() ? uint64_t{0} : it->second;
  };
  const std::string of = ", " + grouped(static_cast<uint64_t>(f.printed_tapes)) + " tapes";
  rows.push_back(printing("catalogue to a file" + of, find(p, "catalogue"), bytes("catalogue"),
                          find(f.floor, "write catalogue"), 2));
  rows.push_back(printing("case labels to a file" + of, find(p, "case labels"),
                          bytes("case labels"), find(f.floor, "write case labels"), 2));
  rows.push_back(
      printing("complete listing" + of, find(p, "listing"), bytes("listing"), std::nullopt, 0));
  rows.push_back(memory_row(f.anon_peak_kb));
  if (p.empty()) rows.clear();
  int unmet = 0;
  for (const Row& r : rows) {
    print_row(out, r, judge, f.load);
    if (judge && r.met && !*r.met) ++unmet;
  }
  unmet += print_pdf_rows(out, f);
  std::fprintf(out,
               "floors: one read of the file %s; sort %s; one pass over the songs %s; "
               "copy and sync %s\n",
               seconds_text(read.value_or(0)).c_str(), seconds_text(sort.value_or(0)).c_str(),
               seconds_text(pass.value_or(0)).c_str(), seconds_text(copy.value_or(0)).c_str());
  if (index)
    std::fprintf(out,
                 "sqlite3: CREATE INDEX %s; the twenty song queries %s; DELETE and VACUUM %s\n",
                 seconds_text(*index).c_str(), seconds_text(queries.value_or(0)).c_str(),
                 seconds_text(vacuum.value_or(0)).c_str());
  if (!f.tool.empty()) {
    // The companion command: its "other" column is ogr2ogr for export, the scan floor
    // (the song pass) for find.
    std::fprintf(out, "\n");
    std::fprintf(out, kLine, "spoolchronicle-tool", "tool", "sqlite3", "other", "/sqlite3",
                 "/other", "target", "met", "load", "");
    const auto& t = f.tool;
    std::vector<Row> tool_rows;
    Row e = timed("export --format csv", find(t, "export"), find(t, "sqlite3 export"), 1,
                  find(t, "ogr2ogr export"), 1);
    e.target = "< sqlite3 .mode csv, < ogr2ogr";
    e.note = "other: ogr2ogr -f CSV";
    tool_rows.push_back(e);
    Row i = timed("import of that CSV", find(t, "import"), find(t, "sqlite3 import"), 0.5,
                  std::nullopt, 0);
    i.note = "sqlite3: .import --csv into :memory:";
    tool_rows.push_back(i);
    Row s = timed("find, a word on a few tapes", find(t, "find"), std::nullopt, 0, pass, 1, "pass");
    s.note = "other: the song pass (wall time)";
    tool_rows.push_back(s);
    Row c = timed("find: its CPU time, all threads", find(t, "find cpu"), std::nullopt, 0,
                  find(f.floor, "read cpu"), 2, "read");
    c.note = "other: the CPU time of one read of the file";
    tool_rows.push_back(c);
    Row k = timed("check of the catalogue", find(t, "check"), std::nullopt, 0, read, 5, "read");
    k.note = "other: one read of the file (wall time)";
    tool_rows.push_back(k);
    tool_rows.push_back(memory_row(f.tool_anon_peak_kb));
    // Export's own writers stay only while they beat the libraries on the same cells.
    const std::string cells = grouped(static_cast<uint64_t>(f.writer_rows)) + " rows";
    Row csv = timed("CSV cells by hand, " + cells, find(t, "csv by hand"), std::nullopt, 0,
                    find(t, "csv libcsv"), 1, "libcsv");
    csv.note = "other: libcsv's csv_write (it quotes every cell)";
    tool_rows.push_back(csv);
    Row json = timed("JSON strings by hand, " + cells, find(t, "json by hand"), std::nullopt, 0,
                     find(t, "json nlohmann"), 1, "nlohmann");
    json.note = "other: nlohmann-json, " + f.writer_way;
    tool_rows.push_back(json);
    for (const Row& r : tool_rows) {
      print_row(out, r, judge, f.load);
      if (judge && r.met && !*r.met) ++unmet;
    }
  }
  unmet += print_page_rows(out, f, judge);
  return unmet;
}

int print_growth(std::FILE* out, const std::vector<SizeFigures>& sizes) {
  if (sizes.size() < 2) return 0;
  std::fprintf(out,
               "\nGrowth: each time against the one before it; n log n allows the factor in "
               "brackets\n(steps from under 1 ms are not judged: they measure little but the "
               "clock)\n%-22s",
               "operation");
  for (const SizeFigures& f : sizes)
    std::fprintf(out, " %20s", grouped(static_cast<uint64_t>(f.tapes)).c_str());
  std::fprintf(out, "  n log n?\n");
  const char* names[] = {"start-up",    "title lookup",   "find tune miss",    "find tune step",
                         "add rebuild", "update rebuild", "find tape rebuild", "delete and pack"};
  int faster = 0;
  for (const char* name : names) {
    std::fprintf(out, "%-22s", name);
    bool ok = true;
    for (size_t i = 0; i < sizes.size(); ++i) {
      const auto t = find(sizes[i].program, name);
      std::string cell = t ? seconds_text(*t) : "-";
      if (i > 0 && t) {
        const auto before = find(sizes[i - 1].program, name);
        if (before && *before > 0) {
          const double n1 = static_cast<double>(sizes[i - 1].tapes);
          const double n2 = static_cast<double>(sizes[i].tapes);
          const double allowed = n2 * std::log(n2) / (n1 * std::log(n1));
          const double factor = *t / *before;
          char b[48];
          std::snprintf(b, sizeof b, " x%.1f (%.1f)", factor, allowed);
          cell += b;
          // Cache effects and the clock's noise get half as much again.
          if (*before >= 0.001 && factor > 1.5 * allowed) ok = false;
        }
      }
      std::fprintf(out, " %20s", cell.c_str());
    }
    std::fprintf(out, "  %s\n", ok ? "yes" : "NO");
    faster += !ok;
  }
  return faster;
}

bool write_growth_plot(const std::string& path, const std::vector<SizeFigures>& sizes) {
  std::vector<Series> series;
  auto add = [&](const std::string& name, const std::map<std::string, double> SizeFigures::*in,
                 const std::string& key, bool floor, bool printed) {
    Series s{name, {}, floor};
    for (const SizeFigures& f : sizes) {
      const auto t = find(f.*in, key);
      const double x = static_cast<double>(printed ? f.printed_tapes : f.tapes);
      // The printing catalogue stops growing at its largest size: one point for it.
      if (t && (s.points.empty() || s.points.back().first != x)) s.points.push_back({x, *t});
    }
    if (!s.points.empty()) series.push_back(std::move(s));
  };
  add("start-up", &SizeFigures::program, "start-up", false, false);
  add("Find Tune, a miss", &SizeFigures::program, "find tune miss", false, false);
  add("Add's rebuild", &SizeFigures::program, "add rebuild", false, false);
  add("Update's rebuild", &SizeFigures::program, "update rebuild", false, false);
  add("Delete with its pack", &SizeFigures::program, "delete and pack", false, false);
  add("catalogue to a file", &SizeFigures::program, "catalogue", false, true);
  add("case labels to a file", &SizeFigures::program, "case labels", false, true);
  add("tool export (CSV)", &SizeFigures::tool, "export", false, false);
  add("tool import (CSV)", &SizeFigures::tool, "import", false, false);
  add("tool find", &SizeFigures::tool, "find", false, false);
  add("tool check", &SizeFigures::tool, "check", false, false);
  add("floor: one read", &SizeFigures::floor, "read", true, false);
  add("floor: the song pass", &SizeFigures::floor, "song pass", true, false);
  add("floor: sort of titles", &SizeFigures::floor, "sort", true, false);
  add("floor: copy and sync", &SizeFigures::floor, "copy sync", true, false);
  if (series.empty()) return false;
  char title[160];
  const SizeFigures& last = sizes.back();
  std::snprintf(title, sizeof title,
                "Time against catalogue size (medians of %d runs; load %.1f at the largest)",
                last.runs, last.load);
  return write_growth_svg(path, title, series);
}

}  // namespace bench
