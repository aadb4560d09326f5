#include "report.h"

#include <cmath>
#include <string_view>

#include "page_report.h"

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

std::string thousands(long n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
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

constexpr const char* kLine = "%-34s %10s %10s %10s %8s %7s  %-26s %-3s %s\n";

void print_row(std::FILE* out, const Row& r, bool judge) {
  auto opt = [](const std::optional<double>& v) { return v ? seconds_text(*v) : std::string(); };
  std::string by_sqlite, by_floor;
  if (r.seconds && r.sqlite && *r.sqlite > 0) by_sqlite = ratio_text(*r.seconds / *r.sqlite);
  if (r.seconds && r.floor && *r.floor > 0) by_floor = ratio_text(*r.seconds / *r.floor);
  std::string met = !judge || !r.met ? "" : (*r.met ? "yes" : "NO");
  std::fprintf(out, kLine, r.operation.c_str(), r.program.c_str(), opt(r.sqlite).c_str(),
               opt(r.floor).c_str(), by_sqlite.c_str(), by_floor.c_str(), r.target.c_str(),
               met.c_str(), r.note.c_str());
}

// A time with its targets as ratios to sqlite3 and to the floor.
Row timed(std::string operation, std::optional<double> seconds, std::optional<double> sqlite,
          double max_sqlite, std::optional<double> floor, double max_floor) {
  Row r;
  r.operation = std::move(operation);
  r.program = seconds ? seconds_text(*seconds) : "-";
  r.seconds = seconds;
  r.sqlite = sqlite;
  r.floor = floor;
  char b[64];
  std::snprintf(b, sizeof b, "<=%gx sqlite3, <=%gx floor", max_sqlite, max_floor);
  r.target = b;
  if (seconds) {
    bool met = true;
    if (sqlite) met = met && *seconds <= max_sqlite * *sqlite;
    if (floor) met = met && *seconds <= max_floor * *floor;
    r.met = met;
  }
  return r;
}

Row throughput(std::string operation, std::optional<double> seconds, uint64_t bytes,
               double min_rate, bool has_target) {
  Row r;
  r.operation = std::move(operation);
  if (!seconds || bytes == 0) {
    r.program = "not there";
    return r;
  }
  const double rate = static_cast<double>(bytes) / kMB / *seconds;
  char b[48];
  std::snprintf(b, sizeof b, "%.0f MB/s", rate);
  r.program = b;
  if (has_target) {
    std::snprintf(b, sizeof b, ">=%g MB/s", min_rate);
    r.target = b;
    r.met = rate >= min_rate;
  }
  std::snprintf(b, sizeof b, "%.1f MB in %s", static_cast<double>(bytes) / kMB,
                seconds_text(*seconds).c_str());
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
                  thousands(f.printed_tapes).c_str());
    std::snprintf(note, sizeof note, "peer (enscript, ps2pdf) %s, %.2fx the program's; %.1f MB",
                  seconds_text(*peer).c_str(), *peer / *program, mb);
    const bool met = *program < *peer;
    std::fprintf(out, kLine, operation, seconds_text(*program).c_str(), "", "", "", "",
                 "ahead of the peer", met ? "yes" : "NO", note);
    unmet += !met;
  }
  return unmet;
}

}  // namespace

int print_size_table(std::FILE* out, const SizeFigures& f, bool judge) {
  std::fprintf(out, "\n%s tapes (a %.0f MB table), medians of %d run%s%s\n",
               thousands(f.tapes).c_str(), static_cast<double>(f.table_bytes) / kMB, f.runs,
               f.runs == 1 ? "" : "s", judge ? "" : " (targets are judged at 1,000,000 tapes)");
  const auto& p = f.program;
  // A run of the companion command's rows alone has no program table.
  if (!p.empty())
    std::fprintf(out, kLine, "operation", "program", "sqlite3", "floor", "/sqlite3", "/floor",
                 "target", "met", "");
  const auto index = find(f.sqlite, "create index");
  const auto queries = find(f.sqlite, "song queries");
  const auto vacuum = find(f.sqlite, "delete vacuum");
  const auto sort = find(f.floor, "sort");
  const auto pass = find(f.floor, "song pass");
  const auto copy = find(f.floor, "copy sync");
  std::vector<Row> rows;
  rows.push_back(timed("start-up to the main menu", find(p, "start-up"), index, 0.5, sort, 2));
  {
    Row r;
    r.operation = "title lookup (Update's SEEK)";
    const auto s = find(p, "title lookup");
    r.program = s ? seconds_text(*s) : "-";
    r.target = "< 1 ms";
    if (s) r.met = *s < 0.001;
    rows.push_back(r);
  }
  rows.push_back(
      timed("Find Tune, a song no tape holds", find(p, "find tune miss"), queries, 0.1, pass, 2));
  rows.push_back(
      timed("Find Tune, longest step (5 shown)", find(p, "find tune step"), queries, 0.1, pass, 2));
  rows.push_back(timed("Add: the rebuild after it", find(p, "add rebuild"), index, 0.5, sort, 2));
  rows.push_back(
      timed("Update: the rebuild after it", find(p, "update rebuild"), index, 0.5, sort, 2));
  rows.push_back(
      timed("Find Tape: the rebuild after it", find(p, "find tape rebuild"), index, 0.5, sort, 2));
  rows.push_back(
      timed("Delete, confirmed, with its pack", find(p, "delete and pack"), vacuum, 0.5, copy, 2));
  auto bytes = [&](const char* job) {
    auto it = f.printed.find(job);
    return it == f.printed.end() ? uint64_t{0} : it->second;
  };
  const std::string of = ", " + thousands(f.printed_tapes) + " tapes";
  rows.push_back(throughput("catalogue" + of, find(p, "catalogue"), bytes("catalogue"), 200, true));
  rows.push_back(
      throughput("case labels" + of, find(p, "case labels"), bytes("case labels"), 200, true));
  rows.push_back(
      throughput("complete listing" + of, find(p, "listing"), bytes("listing"), 0, false));
  rows.push_back(memory_row(f.anon_peak_kb));
  if (p.empty()) rows.clear();
  int unmet = 0;
  for (const Row& r : rows) {
    print_row(out, r, judge);
    if (judge && r.met && !*r.met) ++unmet;
  }
  unmet += print_pdf_rows(out, f);
  std::fprintf(out,
               "floors: one read of the file %s; sort %s; one pass over the songs %s; "
               "copy and sync %s\n",
               seconds_text(find(f.floor, "read").value_or(0)).c_str(),
               seconds_text(sort.value_or(0)).c_str(), seconds_text(pass.value_or(0)).c_str(),
               seconds_text(copy.value_or(0)).c_str());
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
                 "/other", "target", "met", "");
    const auto& t = f.tool;
    std::vector<Row> tool_rows;
    Row e = timed("export --format csv", find(t, "export"), find(t, "sqlite3 export"), 1,
                  find(t, "ogr2ogr export"), 1);
    e.target = "< sqlite3 .mode csv, < ogr2ogr";
    e.note = "other: ogr2ogr -f CSV";
    tool_rows.push_back(e);
    Row i = timed("import of that CSV", find(t, "import"), find(t, "sqlite3 import"), 1,
                  std::nullopt, 1);
    i.target = "< sqlite3 .import";
    tool_rows.push_back(i);
    Row s = timed("find, a word on a few tapes", find(t, "find"), std::nullopt, 1, pass, 2);
    s.target = "<= 2x the scan floor";
    s.note = "other: the song pass";
    tool_rows.push_back(s);
    tool_rows.push_back(memory_row(f.tool_anon_peak_kb));
    for (const Row& r : tool_rows) {
      print_row(out, r, judge);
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
  for (const SizeFigures& f : sizes) std::fprintf(out, " %20s", thousands(f.tapes).c_str());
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

}  // namespace bench
