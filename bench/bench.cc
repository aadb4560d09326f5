// spool_bench: the program's procedures timed on catalogues of growing size, against the
// sqlite3 shell on the same rows and against the floors, in one run.
//
//   spool_bench [--tapes N[,N...]] [--runs R] [--no-sqlite] [--no-pdf] [--verbose]
//               [--folder DIR] [--only tool] [--plot FILE.svg]
//
// Sizes default to 1,000, 10,000, 100,000 and 1,000,000 tapes, runs to 5 (medians are
// reported). Without sqlite3 on the PATH its columns stay empty; without enscript and
// ps2pdf (or with --no-pdf) the pdf printer's documents are not timed. The work folder (a new
// one under /tmp unless given) is removed at the end. Exits with 1 when a procedure did
// not show what it must; targets that are not met are reported, not failed. --only tool
// times the companion command's rows alone (with the floors they are measured against).
// --plot draws each operation's time against the catalogue's size into an SVG file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "child_run.h"
#include "floors.h"
#include "jcard_runs.h"
#include "page_runs.h"
#include "pdf_peer.h"
#include "program_runs.h"
#include "report.h"
#include "sqlite_peer.h"
#include "tool_runs.h"
#include "writer_runs.h"

namespace {

struct Options {
  std::vector<long> tapes = {1000, 10000, 100000, 1000000};
  int runs = 5;
  bool sqlite = true;
  bool pdf = true;         // the documents of the pdf printer, against the PDF peer
  bool verbose = false;    // every run's figures on the standard error
  bool only_tool = false;  // the companion command's rows and the floors, nothing else
  std::string folder;
  std::string plot;  // the growth plot's file, "" for none
};

constexpr long kPrintedTapes = 100000;
// The J-cards are timed on printing catalogues up to this size.
constexpr long kCardTapes = 100000;

// The load average over the last minute, or -1.
double load_average() {
  double load = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void copy_synced(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  const int fd = ::open(to.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--tapes" && i + 1 < argc) {
      o.tapes.clear();
      std::stringstream list(argv[++i]);
      for (std::string n; std::getline(list, n, ',');) o.tapes.push_back(std::atol(n.c_str()));
    } else if (arg == "--runs" && i + 1 < argc) {
      o.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--no-sqlite") {
      o.sqlite = false;
    } else if (arg == "--no-pdf") {
      o.pdf = false;
    } else if (arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "--folder" && i + 1 < argc) {
      o.folder = argv[++i];
    } else if (arg == "--plot" && i + 1 < argc) {
      o.plot = argv[++i];
    } else if (arg == "--only" && i + 1 < argc && std::string(argv[i + 1]) == "tool") {
      o.only_tool = true;
      ++i;
    } else {
      return false;
    }
  }
  for (long n : o.tapes)
    if (n < 1000 || n > 1000000) return false;
  return !o.tapes.empty();
}

// Every run at one size: the program, sqlite3 and the floors, taken in turn in each run.
bench::SizeFigures measure(long tapes, const Options& o, const std::string& root, int& faults) {
  const std::string work = root + "/" + std::to_string(tapes);
  const std::string print = work + "-print";
  bench::CatalogueOptions c;
  c.tapes = tapes;
  c.csv = o.sqlite;
  std::fprintf(stderr, "%ld tapes: writing the catalogues\n", tapes);
  const bench::CatalogueFacts facts = bench::write_catalogue(work, SPOOL_DATA_DIR, c);
  std::filesystem::rename(work + "/KESTREL.DAT", work + "/PRISTINE.DAT");
  bench::CatalogueOptions p;
  p.tapes = std::min(tapes, kPrintedTapes);
  p.blanks = false;
  p.csv = false;
  const bench::CatalogueFacts printed =
      o.only_tool ? bench::CatalogueFacts{} : bench::write_catalogue(print, SPOOL_DATA_DIR, p);
  if (!o.only_tool && std::filesystem::exists(std::string(SPOOL_DATA_DIR) + "/KESLIST.FRM"))
    std::filesystem::copy_file(std::string(SPOOL_DATA_DIR) + "/KESLIST.FRM", print + "/KESLIST.FRM",
                               std::filesystem::copy_options::overwrite_existing);
  std::unique_ptr<bench::SqlitePeer> sqlite;
  if (o.sqlite) {
    std::fprintf(stderr, "%ld tapes: importing the rows into sqlite3\n", tapes);
    sqlite = std::make_unique<bench::SqlitePeer>(work, work + "/tapes.csv");
  }

  // The Add adds one; the pack removes the deleted title's tapes and the marked records.
  const long after = facts.records + 1 - bench::delete_tapes - facts.deleted;
  std::map<std::string, std::vector<double>> program, sqlite_t, floor_t, peer_t;
  // The documents are made of the printing catalogue; at the sizes above it they would be
  // the same again.
  const bool pdf = o.pdf && tapes <= kPrintedTapes && !o.only_tool;
  std::map<std::string, std::vector<uint64_t>> bytes;
  std::vector<double> anon, loads;
  std::map<std::string, std::vector<double>> tool_t;
  long tool_anon = -1;
  long writer_rows = 0;
  std::string writer_way;
  long jcard_cards = 0, jcard_anon = -1;
  std::map<std::string, std::vector<double>> page_t;
  std::string page_note;
  for (int run = 0; run < o.runs; ++run) {
    std::fprintf(stderr, "%ld tapes: run %d of %d\n", tapes, run + 1, o.runs);
    loads.push_back(load_average());
    copy_synced(work + "/PRISTINE.DAT", work + "/KESTREL.DAT");
    // Export's writers against the libraries, on the cells of the first records.
    const bench::WriterTimes writers = bench::run_writers(work, kPrintedTapes);
    tool_t["csv by hand"].push_back(writers.csv_hand);
    tool_t["csv libcsv"].push_back(writers.csv_library);
    tool_t["json by hand"].push_back(writers.json_hand);
    tool_t["json nlohmann"].push_back(writers.json_library);
    writer_rows = writers.rows;
    writer_way = writers.json_library_way;
    std::vector<bench::RunResult> results;
    if (!o.only_tool) {
      results.push_back(bench::run_in_child({"work", work, std::to_string(after)}));
      results.push_back(bench::run_in_child({"print", print}));
    }
    if (pdf) results.push_back(bench::run_in_child({"pdf", print}));
    for (const bench::RunResult& r : results) {
      for (const std::string& f : r.faults)
        std::fprintf(stderr, "FAULT (%ld tapes): %s\n", tapes, f.c_str());
      faults += static_cast<int>(r.faults.size());
      for (const auto& [name, times] : r.seconds) {
        program[name].push_back(*std::max_element(times.begin(), times.end()));
        if (o.verbose) std::fprintf(stderr, "  %-20s %.4f s\n", name.c_str(), program[name].back());
      }
      for (const auto& [name, n] : r.printed) bytes[name].push_back(n);
      if (r.seconds.count("start-up")) anon.push_back(static_cast<double>(r.anon_peak_kb));
    }
    // The printing floor: the bytes each job printed, written once.
    if (!o.only_tool)
      for (const char* job : {"catalogue", "case labels"})
        if (std::filesystem::exists(bench::printed_text(print, job)))
          floor_t[std::string("write ") + job].push_back(
              bench::write_floor(bench::printed_text(print, job), print + "/floor-write.txt"));
    if (pdf) {
      for (const char* job : {"catalogue", "case labels"}) {
        const auto t = bench::peer_pdf(bench::printed_text(print, job), print + "/peer.pdf");
        if (!t) {
          std::fprintf(stderr, "FAULT (%ld tapes): the PDF peer failed on the %s\n", tapes, job);
          ++faults;
          continue;
        }
        peer_t[std::string(job) + " pdf"].push_back(*t);
        if (o.verbose) std::fprintf(stderr, "  PDF peer: %s %.4f s\n", job, *t);
      }
      if (printed.records <= kCardTapes) {
        const bench::JCardTimes cards = bench::run_jcards(print);
        for (const std::string& f : cards.faults)
          std::fprintf(stderr, "FAULT (%ld tapes): %s\n", tapes, f.c_str());
        faults += static_cast<int>(cards.faults.size());
        program["jcards pdf"].push_back(cards.seconds);
        jcard_cards = cards.cards;
        jcard_anon = std::max(jcard_anon, cards.anon_peak_kb);
        if (o.verbose) std::fprintf(stderr, "  jcard: %.4f s\n", cards.seconds);
      }
    }
    if (sqlite && !o.only_tool) {
      const bench::SqliteTimes t = sqlite->run(bench::missing_song, bench::delete_title);
      sqlite_t["create index"].push_back(t.create_index);
      sqlite_t["song queries"].push_back(t.song_queries);
      sqlite_t["delete vacuum"].push_back(t.delete_vacuum);
      if (o.verbose)
        std::fprintf(stderr, "  sqlite3: index %.4f s, queries %.4f s, delete %.4f s\n",
                     t.create_index, t.song_queries, t.delete_vacuum);
    }
    const bench::ToolTimes tool = bench::run_tool(
        work, work + "/PRISTINE.DAT", facts.records - facts.deleted,
        sqlite ? work + "/base.db" : "", std::string(SPOOL_DATA_DIR) + "/KESTREL.DAT");
    for (const std::string& f : tool.faults)
      std::fprintf(stderr, "FAULT (%ld tapes): %s\n", tapes, f.c_str());
    faults += static_cast<int>(tool.faults.size());
    tool_t["export"].push_back(tool.export_csv);
    tool_t["import"].push_back(tool.import_csv);
    tool_t["find"].push_back(tool.find);
    tool_t["find cpu"].push_back(tool.find_cpu);
    tool_t["check"].push_back(tool.check);
    if (tool.ogr_export) tool_t["ogr2ogr export"].push_back(*tool.ogr_export);
    if (tool.sqlite_export) tool_t["sqlite3 export"].push_back(*tool.sqlite_export);
    if (tool.sqlite_import) tool_t["sqlite3 import"].push_back(*tool.sqlite_import);
    tool_anon = std::max(tool_anon, tool.anon_peak_kb);
    if (o.verbose)
      std::fprintf(stderr, "  tool: export %.4f s, import %.4f s, find %.4f s\n", tool.export_csv,
                   tool.import_csv, tool.find);
    // The page's peer, the plain table, is loaded in the first run only: it is slow.
    const bench::PageTimes page =
        bench::run_page(work, work + "/PRISTINE.DAT", facts.records - facts.deleted,
                        sqlite && run == 0 ? work + "/base.db" : "");
    for (const std::string& f : page.faults)
      std::fprintf(stderr, "FAULT (%ld tapes): %s\n", tapes, f.c_str());
    faults += static_cast<int>(page.faults.size());
    page_t["export html"].push_back(page.export_html);
    if (page.first_rows) page_t["first rows"].push_back(*page.first_rows);
    if (page.shown) page_t["shown"].push_back(*page.shown);
    if (page.peak_kb > 0) page_t["peak kB"].push_back(static_cast<double>(page.peak_kb));
    if (page.keystroke) page_t["keystroke"].push_back(*page.keystroke);
    if (page.peer_shown) page_t["peer shown"].push_back(*page.peer_shown);
    if (page.peer_peak_kb > 0)
      page_t["peer peak kB"].push_back(static_cast<double>(page.peer_peak_kb));
    if (!page.peer_note.empty()) page_note = page.peer_note;
    if (o.verbose)
      std::fprintf(stderr,
                   "  page: export %.4f s, first rows %.4f s, complete %.4f s, %ld kB, "
                   "keystroke %.4f s\n",
                   page.export_html, page.first_rows.value_or(-1), page.shown.value_or(-1),
                   page.peak_kb, page.keystroke.value_or(-1));
    const bench::Floors f = bench::measure_floors(work + "/PRISTINE.DAT", bench::missing_song);
    floor_t["read"].push_back(f.read);
    floor_t["read cpu"].push_back(f.read_cpu);
    floor_t["sort"].push_back(f.sort);
    floor_t["song pass"].push_back(f.song_pass);
    floor_t["copy sync"].push_back(f.copy_sync);
    if (o.verbose)
      std::fprintf(stderr, "  floors: read %.4f s, sort %.4f s, songs %.4f s, copy %.4f s\n",
                   f.read, f.sort, f.song_pass, f.copy_sync);
  }

  bench::SizeFigures figures;
  figures.tapes = facts.records;
  figures.printed_tapes = printed.records;
  figures.table_bytes = facts.table_bytes;
  figures.runs = o.runs;
  for (const auto& [name, v] : program) figures.program[name] = median(v);
  for (const auto& [name, v] : sqlite_t) figures.sqlite[name] = median(v);
  for (const auto& [name, v] : floor_t) figures.floor[name] = median(v);
  for (const auto& [name, v] : tool_t) figures.tool[name] = median(v);
  figures.tool_anon_peak_kb = tool_anon;
  figures.writer_rows = writer_rows;
  figures.writer_way = writer_way;
  figures.load = median(loads);
  figures.load_low = loads.empty() ? -1 : *std::min_element(loads.begin(), loads.end());
  figures.load_high = loads.empty() ? -1 : *std::max_element(loads.begin(), loads.end());
  figures.jcard_cards = jcard_cards;
  figures.jcard_anon_peak_kb = jcard_anon;
  for (const auto& [name, v] : page_t) figures.page[name] = median(v);
  figures.page_note = page_note;
  for (const auto& [name, v] : peer_t) figures.pdf_peer[name] = median(v);
  for (const auto& [name, v] : bytes) figures.printed[name] = v.front();
  figures.anon_peak_kb =
      anon.empty() ? -1 : static_cast<long>(*std::max_element(anon.begin(), anon.end()));
  sqlite.reset();
  std::filesystem::remove_all(work);
  std::filesystem::remove_all(print);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--child")
    return bench::child_main(std::vector<std::string>(argv + 2, argv + argc));
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(
        stderr,
        "usage: spool_bench [--tapes N[,N...]] [--runs R] [--no-sqlite] [--no-pdf] [--verbose] "
        "[--folder DIR] [--only tool] [--plot FILE.svg]\n"
        "       (N from 1000 to 1000000)\n");
    return 2;
  }
  if (o.sqlite && !bench::sqlite_available()) {
    std::fprintf(stderr, "spool_bench: sqlite3 is not on the PATH; its columns stay empty\n");
    o.sqlite = false;
  }
  if (o.pdf && !bench::pdf_peer_available()) {
    std::fprintf(stderr, "spool_bench: no enscript or ps2pdf; the documents are not timed\n");
    o.pdf = false;
  }
  std::string root = o.folder;
  if (root.empty()) {
    char pattern[] = "/tmp/spool-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
      std::perror("spool_bench: mkdtemp");
      return 1;
    }
    root = pattern;
  }
  int faults = 0, unmet = 0;
  try {
    std::sort(o.tapes.begin(), o.tapes.end());
    std::vector<bench::SizeFigures> sizes;
    for (long n : o.tapes) sizes.push_back(measure(n, o, root, faults));
    for (const bench::SizeFigures& f : sizes)
      unmet += bench::print_size_table(stdout, f, f.tapes >= 1000000);
    unmet += bench::print_growth(stdout, sizes);
    if (!o.plot.empty()) {
      if (bench::write_growth_plot(o.plot, sizes))
        std::printf("\nthe growth plot: %s\n", o.plot.c_str());
      else
        std::fprintf(stderr, "spool_bench: cannot write the plot %s\n", o.plot.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "spool_bench: %s\n", e.what());
    faults += 1;
  }
  if (o.folder.empty()) std::filesystem::remove_all(root);
  std::printf("\n%d target%s not met; %d fault%s in what the procedures showed\n", unmet,
              unmet == 1 ? "" : "s", faults, faults == 1 ? "" : "s");
  return faults > 0 ? 1 : 0;
}
