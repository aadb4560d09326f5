// spool_key_storm: random keys into the real program, run after run, from the main menu.
//
//   spool_key_storm [KEYS] [--seed N] [--keep]
//
// Every run starts spool_headless in the same folder (a small catalogue, the settings, the
// supplied report definition; printing to a file there; pauses of 0), answers the drive
// prompt with C and then gives it random keys: every key the program knows (services/
// keys.h), every byte, codes it does not know, menu digits, answers, and now and then a
// title the table holds followed by Return, so that lookups find tapes. A run goes on
// until the program ends (exit, Q or A) or its keys run out; the next run takes the keys
// from where it stopped, until KEYS keys have been taken in all.
//
// After each run:
//   - it ended by itself, within 60 s, without a signal;
//   - the table opens in the table service, and its record count equals the count before
//     the run plus the records appended less the records packed away, as the driver's
//     file-layer observer saw them (every pack removed the marked records and, for a
//     Delete, the tapes of one title, and nothing else);
//   - the title index file holds every record once, in title order, equal titles in
//     record order (see the note in the summary on edits not followed by a rebuild).
// At the end python3-dbfread and the fixtures' checker read the table and the settings.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dbf_builder.h"
#include "harness.h"

namespace {

const int kKnownKeys[] = {1, 3, 4, 5, 6, 7, 8, 13, 18, 19, 22, 23, 24, 27, 302, 0x1000, 0x1001};
const int kUnknownKeys[] = {0,   2,   9,   10, 11,   12,     14,     15,      16,      17,
                            20,  21,  25,  26, 28,   29,     30,     31,      256,     280,
                            301, 303, 999, -1, -302, 0x1002, 0x7FFF, 1 << 20, INT_MAX, INT_MIN};

class KeyMaker {
 public:
  explicit KeyMaker(std::mt19937& rng) : rng_(rng) {}

  std::vector<int> make(size_t n, const std::vector<std::string>& titles) {
    std::vector<int> keys = {'C'};  // the drive prompt
    while (keys.size() < n) {
      const int roll = pick(0, 99);
      if (roll < 30) {
        keys.push_back(kKnownKeys[pick(0, std::size(kKnownKeys) - 1)]);
      } else if (roll < 68) {
        keys.push_back(pick(32, 255));
      } else if (roll < 76) {
        keys.push_back(kUnknownKeys[pick(0, std::size(kUnknownKeys) - 1)]);
      } else if (roll < 88) {
        keys.push_back(pick(0, 3) == 0 ? pick('0', '9') : pick('1', '5'));
      } else if (roll < 94) {
        static const char answers[] = "YNIYyQA";
        keys.push_back(answers[pick(0, 6)]);
      } else if (!titles.empty()) {
        for (unsigned char c : titles[pick(0, titles.size() - 1)]) keys.push_back(c);
        keys.push_back(13);
        // Often straight on through the form to a "Y": a delete confirmed.
        if (pick(0, 1) == 0) keys.insert(keys.end(), {3, 'Y'});
      }
    }
    return keys;
  }

 private:
  int pick(size_t lo, size_t hi) {
    return static_cast<int>(std::uniform_int_distribution<size_t>(lo, hi)(rng_));
  }
  std::mt19937& rng_;
};

std::string script_text(const std::vector<int>& keys) {
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i)
    out += std::to_string(keys[i]) + (i % 20 == 19 ? "\n" : " ");
  return out + "\n";
}

std::vector<std::string> titles_of(const harness::TableRead& t) {
  std::vector<std::string> out;
  for (const std::string& r : t.records) {
    if (r.size() < 35) continue;
    std::string title = r.substr(5, 30);
    title.erase(title.find_last_not_of(' ') + 1);
    if (!title.empty() && title.size() < 30) out.push_back(title);
  }
  return out;
}

uint32_t get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 4; i-- > 0;) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The title index file against the table: "" when it agrees, else what is wrong. `ties`
// is set when equal titles stand out of record order (all else agreeing).
std::string index_disagreement(const std::string& index, const harness::TableRead& t, bool& ties) {
  ties = false;
  if (index.size() < 32 || index.compare(0, 8, "SPOOLNTX") != 0) return "not an index file";
  const uint32_t n = get32(index, 24);
  if (index.size() != 32 + 4 * size_t{n}) return "index file of the wrong size";
  if (n != t.records.size())
    return "index holds " + std::to_string(n) + " entries for " + std::to_string(t.records.size()) +
           " records";
  std::vector<bool> seen(n + 1, false);
  std::vector<uint32_t> entries;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t r = get32(index, 32 + 4 * size_t{i});
    if (r < 1 || r > n || seen[r])
      return "entry " + std::to_string(i) + " names record " + std::to_string(r) + " wrongly";
    seen[r] = true;
    entries.push_back(r);
  }
  auto title = [&](uint32_t r) { return t.records[r - 1].substr(5, 30); };
  for (uint32_t i = 1; i < n; ++i) {
    const int c = title(entries[i - 1]).compare(title(entries[i]));
    if (c > 0)
      return "records " + std::to_string(entries[i - 1]) + " and " + std::to_string(entries[i]) +
             " out of title order";
    if (c == 0 && entries[i - 1] > entries[i]) ties = true;
  }
  return "";
}

struct Observed {
  long appended = 0, packed_away = 0, packs = 0;
  std::string problem;
};

Observed read_observations(const std::string& path) {
  Observed o;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what;
    words >> what;
    if (what == "append") ++o.appended;
    if (what != "pack") continue;
    long before = 0, after = 0, marked = 0, titled = 0;
    std::string verdict;
    words >> before >> after >> marked >> titled >> verdict;
    ++o.packs;
    o.packed_away += before - after;
    if (before - after != marked + titled || verdict != "ok")
      o.problem = "a pack went wrong: " + line;
  }
  return o;
}

harness::TableRead initial_table_in(const std::string& dir) {
  std::vector<testing_dbf::Record> records;
  const char* titles[] = {"Summer Hits",    "Road Songs",  "Summer Hits",
                          "Caf\x82 Nights", "Night Drive", "Blue River"};
  for (int i = 0; i < 6; ++i) {
    testing_dbf::Record r;
    r.values = {{"TNUM", std::to_string(i + 1)},
                {"TITLE", titles[i]},
                {"STAR", "Artist " + std::to_string(i % 3)},
                {"SS11", "Song"}};
    records.push_back(r);
  }
  testing_dbf::write_file(dir + "/KESTREL.DAT",
                          testing_dbf::table_bytes(testing_dbf::tape_fields(), records));
  testing_dbf::Record s;
  s.values = {{"SYA", "W+/B"}, {"ENH", "N"}, {"BAK", "BG"}, {"BOR", "B"}, {"DAT", "C"}};
  testing_dbf::write_file(dir + "/COLOUR.SET",
                          testing_dbf::table_bytes(testing_dbf::settings_fields(), {s}));
  std::filesystem::copy_file(std::string(SPOOL_FIXTURES_DIR) + "/../../../data/KESLIST.FRM",
                             dir + "/KESLIST.FRM");
  return harness::read_with_service(dir + "/KESTREL.DAT");
}

}  // namespace

int main(int argc, char** argv) {
  const harness::RunOptions options = harness::run_options(argc, argv, 5000);
  const long total = options.count;
  const unsigned seed = options.seed;
  const bool keep = options.keep;
  std::printf("key storm: %ld keys, seed %u\n", total, seed);
  std::mt19937 rng(seed);
  KeyMaker maker(rng);
  const std::string dir = harness::make_temp_folder("spool-storm");
  harness::TableRead table = initial_table_in(dir);
  const std::string script = dir + "/script.txt", observations = dir + "/observed.log";

  long taken = 0, runs = 0, appended = 0, packed_away = 0, packs = 0, largest = table.count;
  long tie_runs = 0;
  int failed = 0;
  std::map<std::string, long> endings, by_procedure;
  while (taken < total && failed == 0) {
    const long before = table.count;
    const std::vector<int> keys =
        maker.make(static_cast<size_t>(std::min(total - taken, 4000L)) + 1, titles_of(table));
    harness::write_file(script, script_text(keys));
    std::filesystem::remove(observations);
    harness::Child child(dir, script, {"--observe", observations}, harness::quiet_settings(dir));
    const bool ended = child.wait(60);
    ++runs;
    std::istringstream out(child.output());
    std::string word, how;
    long next = 0;
    out >> word >> next >> how;
    ++endings[ended ? how : "hang"];
    out >> word;
    for (std::string entry; out >> entry;) {
      const size_t eq = entry.find('=');
      if (eq != std::string::npos)
        by_procedure[entry.substr(0, eq)] += std::atol(entry.c_str() + eq + 1);
    }
    taken += std::max(next - 1, 1L);  // the drive prompt's key is not the storm's
    std::string problem;
    if (!ended) {
      problem = "the program did not end within 60 s";
    } else if (child.status() < 0 || child.status() > 3 || how.empty()) {
      problem = "the program ended with status " + std::to_string(child.status()) + ", signal " +
                std::to_string(child.signal()) + ": " + harness::read_file(dir + "/driver.err");
    }
    const Observed seen = read_observations(observations);
    appended += seen.appended;
    packed_away += seen.packed_away;
    packs += seen.packs;
    table = harness::read_with_service(dir + "/KESTREL.DAT");
    if (problem.empty() && !seen.problem.empty()) problem = seen.problem;
    if (problem.empty() && !table.opened) problem = "the table does not open: " + table.error;
    if (problem.empty() && table.count != before + seen.appended - seen.packed_away)
      problem = "the table counts " + std::to_string(table.count) + " records, expected " +
                std::to_string(before) + " + " + std::to_string(seen.appended) + " appended - " +
                std::to_string(seen.packed_away) + " packed away";
    bool ties = false;
    if (problem.empty())
      problem = index_disagreement(harness::read_file(dir + "/KESTREL.NTX"), table, ties);
    tie_runs += ties;
    largest = std::max(largest, table.count);
    if (!problem.empty()) {
      ++failed;
      std::printf("run %ld (keys from %ld): %s\n", runs, taken, problem.c_str());
      harness::write_file(dir + "/failed_script.txt", script_text(keys));
    }
    if (std::filesystem::exists(dir + "/PRINTER.TXT") &&
        std::filesystem::file_size(dir + "/PRINTER.TXT") > (1 << 20))
      std::filesystem::remove(dir + "/PRINTER.TXT");
  }

  // Other software reads what the storm left.
  if (failed == 0 && harness::have_dbfread()) {
    for (const char* name : {"KESTREL.DAT", "COLOUR.SET"}) {
      const auto peer = harness::dbfread_batch({dir + "/" + name}, dir);
      const std::string got = peer.empty() ? "ERROR no answer" : peer.begin()->second;
      const std::string want =
          harness::canonical_dbfread(harness::read_with_service(dir + "/" + name));
      if (got != want) {
        ++failed;
        std::printf("python3-dbfread reads %s otherwise:\n%s\n-- the table service:\n%s\n", name,
                    got.c_str(), want.c_str());
      }
      const std::string check = "/usr/bin/python3 " + std::string(SPOOL_FIXTURES_DIR) +
                                "/dbfcheck.py --header-only " + dir + "/" + name + " > " + dir +
                                "/check.txt 2>&1";
      if (std::system(check.c_str()) != 0) {
        ++failed;
        std::printf("the fixtures' checker finds problems in %s:\n%s\n", name,
                    harness::read_file(dir + "/check.txt").c_str());
      }
    }
  }

  std::printf("keys %ld in %ld runs; endings:", taken, runs);
  for (const auto& [how, n] : endings) std::printf(" %s %ld", how.c_str(), n);
  std::printf("\nkeys by procedure:");
  for (const auto& [name, n] : by_procedure) std::printf(" %s %ld", name.c_str(), n);
  std::printf("\nrecords appended %ld, packed away %ld in %ld packs; now %ld, at most %ld\n",
              appended, packed_away, packs, table.count, largest);
  std::printf("runs whose title index had equal titles out of record order: %ld\n", tie_runs);
  std::printf("%d passed, %d failed\n", failed == 0 ? 1 : 0, failed);
  if (failed == 0 || !keep)
    harness::remove_folder(dir);
  else
    std::printf("folder kept: %s\n", dir.c_str());
  return failed == 0 ? 0 : 1;
}
