// spool_crash_trials: the real program killed (SIGKILL) at random moments while it adds,
// updates and deletes tapes, and what it leaves checked every time.
//
//   spool_crash_trials [TRIALS] [--seed N] [--keep]
//
// Each trial starts from the same small catalogue in a fresh folder, runs spool_headless on
// a random script of adds, updates and confirmed or refused deletes, and kills it: at a
// random key, or (one trial in three) at the key that confirms a delete, after a random
// delay. The driver reports each key before taking it, so the harness knows that every key
// before the last reported one was dealt with in full. For each key the script's model
// knows the records as they must stand once it is dealt with. After the kill:
//   - the table opens in the table service and its records equal the model's before the
//     last reported key or after it (each record whole: no torn record); a confirmed
//     delete, which packs the title's tapes away in one step, is never found half done,
//     with some of its tapes marked or gone and others not;
//   - every backup the deletes left in BACKUP opens and holds the records of a state the
//     model passed through (a whole table, never one cut short);
//   - the program starts on it again and exits normally;
//   - python3-dbfread reads every table left, and reads what the table service reads
//     (all trials in one batch at the end).
// One trial in four kills the companion command instead, in an import, a restore or a
// repair, after a random delay: the table is the one of before or of after, every backup
// opens whole, no spool file is left, and a repair run to its end leaves a catalogue that
// check finds clean.
// Exit status 0 when every check held. --keep keeps the folders of failed trials.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dbf_builder.h"
#include "harness.h"

namespace {

using Records = std::vector<std::string>;

constexpr size_t kWidth = 30;
constexpr size_t kRecordLength = 1 + 4 + 22 * kWidth;

std::string pad(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string tnum_bytes(int n) {
  std::string digits = std::to_string(n);
  return std::string(4 - digits.size(), ' ') + digits;
}

// Field k of a record (0 TNUM, 1 TITLE, 2 STAR, 3.. songs): offset and width.
size_t offset_of(int field) { return field == 0 ? 1 : 5 + (field - 1) * kWidth; }
size_t width_of(int field) { return field == 0 ? 4 : kWidth; }

std::string blank_record() { return std::string(1 + 4 + 22 * kWidth, ' '); }

std::string field_of(const std::string& record, int field) {
  return record.substr(offset_of(field), width_of(field));
}

void set_field(std::string& record, int field, const std::string& bytes) {
  record.replace(offset_of(field), width_of(field), bytes);
}

// A script and, for each key, the records as they stand once that key is dealt with.
struct Script {
  std::vector<int> keys;
  std::vector<Records> after;
  std::vector<char> kind;  // 'a' append, 'f' a field stored, 'd' delete confirmed, '-' other
  Records state;

  void key(int k, char what = '-') {
    keys.push_back(k);
    after.push_back(state);
    kind.push_back(what);
  }
  void text(const std::string& t) {
    for (unsigned char c : t) key(c);
  }
};

class ScriptMaker {
 public:
  ScriptMaker(std::mt19937& rng, Records initial) : rng_(rng) { s_.state = std::move(initial); }

  Script make(int steps) {
    s_.key('C');  // the drive prompt: one character fills it
    for (int i = 0; i < steps; ++i) {
      const int choice = pick(0, 9);
      if (choice < 4) {
        add();
      } else if (choice < 7) {
        update();
      } else {
        remove();
      }
    }
    s_.key('0');  // exit
    return std::move(s_);
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::string word() {
    static const char* words[] = {"Blue", "Night", "Road", "Caf\x82", "River", "\xC9\xCD Box",
                                  "Gold", "Rain",  "Sun",  "Z\x94o",  "Mix",   "Live"};
    std::string out = words[pick(0, 11)];
    for (int n = pick(0, 2); n > 0; --n) out += std::string(" ") + words[pick(0, 11)];
    return out.substr(0, 25);
  }

  static constexpr int key_del = 7, key_enter = 13, key_page_down = 3;

  // The record the form edits: the last one for Add, the found one for Update.
  size_t current_ = 0;

  void store_and_leave(int field, const std::string& bytes) {
    std::string& record = s_.state[current_];
    const bool changes = field_of(record, field) != bytes;
    set_field(record, field, bytes);
    s_.key(key_enter, changes ? 'f' : '-');
  }

  // Types `typed` into a field and leaves it: a field the typing fills is left (and
  // stored) by its last character, any other by Enter after the rest is deleted.
  void type_into(int field, const std::string& typed, const std::string& stored) {
    const size_t width = width_of(field);
    for (size_t i = 0; i + 1 < typed.size(); ++i) s_.key(static_cast<unsigned char>(typed[i]));
    if (typed.size() == width) {
      std::string& record = s_.state[current_];
      const bool changes = field_of(record, field) != stored;
      set_field(record, field, stored);
      s_.key(static_cast<unsigned char>(typed.back()), changes ? 'f' : '-');
      return;
    }
    s_.key(static_cast<unsigned char>(typed.back()));
    if (field != 0)
      for (size_t n = typed.size(); n < width; ++n) s_.key(key_del);
    store_and_leave(field, stored);
  }

  void fill_form(bool fresh) {
    // TNUM: the first digit typed clears the old number.
    if (fresh || pick(0, 1) == 0) {
      const int tnum = pick(1, 9999);
      type_into(0, std::to_string(tnum), tnum_bytes(tnum));
    } else {
      s_.key(key_enter);
    }
    const int last = fresh ? pick(1, 5) : pick(1, 3);
    for (int field = 1; field <= last; ++field) {
      if (!fresh && pick(0, 2) == 0) {
        s_.key(key_enter);
        continue;
      }
      const std::string value = word();
      type_into(field, value, pad(value, kWidth));
    }
    s_.key(key_page_down);  // ends the form; nothing more to store
  }

  void add() {
    s_.state.push_back(blank_record());
    current_ = s_.state.size() - 1;
    s_.key('1', 'a');
    for (;;) {
      fill_form(true);
      if (pick(0, 2) != 0) break;
      s_.state.push_back(blank_record());
      current_ = s_.state.size() - 1;
      s_.key('Y', 'a');  // "Another ?"
    }
    s_.key('N');  // the title index is rebuilt
  }

  // A title that a lookup finds: the first record of it in record order has a tape number.
  bool some_title(std::string& title, size_t& first) {
    std::vector<size_t> candidates;
    for (size_t i = 0; i < s_.state.size(); ++i) {
      const std::string t = field_of(s_.state[i], 1);
      if (t == std::string(kWidth, ' ') || t.find_last_not_of(' ') + 1 >= kWidth) continue;
      size_t lowest = i;
      for (size_t j = 0; j < i; ++j)
        if (field_of(s_.state[j], 1) == t) lowest = std::min(lowest, j);
      if (std::atoi(field_of(s_.state[lowest], 0).c_str()) > 0) candidates.push_back(lowest);
    }
    if (candidates.empty()) return false;
    first = candidates[static_cast<size_t>(pick(0, static_cast<int>(candidates.size()) - 1))];
    const std::string t = field_of(s_.state[first], 1);
    title = t.substr(0, t.find_last_not_of(' ') + 1);
    return true;
  }

  void update() {
    std::string title;
    if (!some_title(title, current_)) return add();
    s_.key('2');
    s_.text(title);
    s_.key(key_enter);
    fill_form(false);
  }

  void remove() {
    std::string title;
    size_t first = 0;
    if (!some_title(title, first)) return add();
    s_.key('3');
    s_.text(title);
    s_.key(key_enter);
    s_.key(key_page_down);  // past the form unchanged
    if (pick(0, 3) == 0) {
      s_.key('N');  // "Are you sure ?" refused
      return;
    }
    const std::string full = pad(title, kWidth);
    Records kept;
    for (const std::string& record : s_.state)
      if (field_of(record, 1) != full) kept.push_back(record);
    s_.state = std::move(kept);
    s_.key('Y', 'd');
  }

  std::mt19937& rng_;
  Script s_;
};

Records initial_catalogue() {
  Records out;
  const char* titles[] = {"Summer Hits",    "Road Songs",  "Summer Hits",
                          "Caf\x82 Nights", "Night Drive", "\xC9\xCD Box Set \xCD\xBB",
                          "Blue River",     "Gold"};
  for (int i = 0; i < 8; ++i) {
    std::string r = blank_record();
    set_field(r, 0, tnum_bytes(10 + i));
    set_field(r, 1, pad(titles[i], kWidth));
    set_field(r, 2, pad("Artist " + std::to_string(i), kWidth));
    set_field(r, 3, pad("First Song", kWidth));
    out.push_back(r);
  }
  return out;
}

std::string table_file(const Records& records) {
  std::vector<testing_dbf::Record> rows;
  std::string bytes = testing_dbf::table_bytes(testing_dbf::tape_fields(), {});
  bytes.pop_back();  // the end mark goes after the records
  for (const std::string& r : records) bytes += r;
  const uint32_t n = static_cast<uint32_t>(records.size());
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(n >> (8 * i) & 0xFF);
  return bytes + '\x1a';
}

std::string settings_file() {
  testing_dbf::Record r;
  r.values = {{"SYA", "W+/B"}, {"ENH", "N"}, {"BAK", "BG"}, {"BOR", "B"}, {"DAT", "C"}};
  return testing_dbf::table_bytes(testing_dbf::settings_fields(), {r});
}

std::string script_text(const std::vector<int>& keys) {
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i)
    out += std::to_string(keys[i]) + (i % 20 == 19 ? "\n" : " ");
  return out + "\n";
}

// The records stand as before key w or after it, never in between.
bool acceptable(const Script& s, const Records& initial, long w, const Records& seen,
                std::string& phase) {
  const size_t n = s.keys.size();
  const Records& before = w <= 0 ? initial : s.after[static_cast<size_t>(w - 1)];
  if (w < 0 || static_cast<size_t>(w) >= n) {
    phase = "after the end";
    return seen == s.after.back();
  }
  const size_t k = static_cast<size_t>(w);
  const Records& after = s.after[k];
  switch (s.kind[k]) {
    case 'a':
      phase = "append";
      break;
    case 'f':
      phase = "field write";
      break;
    case 'd':
      phase = "delete and pack";
      break;
    default:
      phase = "between edits";
      break;
  }
  return seen == before || seen == after;
}

std::string describe(const Records& records);

// Every backup in the folder's BACKUP opens and holds a state the model passed through up
// to key w (the table as it stood before a delete). Empty when so, else what is wrong.
std::string check_backups(const std::string& dir, const Script& s, const Records& initial, long w,
                          int& count) {
  const std::string folder = dir + "/BACKUP";
  if (!std::filesystem::exists(folder)) return "";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++count;
    const harness::TableRead backup = harness::read_with_service(entry.path().string());
    if (!backup.opened) return "backup " + entry.path().filename().string() + " does not open";
    bool known = backup.records == initial;
    const size_t last = std::min(s.after.size(), static_cast<size_t>(std::max(w, 0L)) + 1);
    for (size_t k = 0; k < last && !known; ++k) known = backup.records == s.after[k];
    if (!known)
      return "backup " + entry.path().filename().string() + " holds no state of the model:\n" +
             describe(backup.records);
  }
  return "";
}

// dbfread's lines less the last live record, when that one is blank throughout.
std::string without_last_blank_live(const std::string& lines) {
  std::vector<std::string> all;
  for (size_t at = 0; at <= lines.size();) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    all.push_back(lines.substr(at, end - at));
    at = end + 1;
  }
  size_t last = all.size();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].rfind("0 ", 0) == 0) last = i;
  if (last == all.size()) return lines;
  const std::string& line = all[last];
  for (size_t p = 1; p < line.size(); p += 2)
    if (line.substr(p, 2) != " -" && line.substr(p, 2) != " s") return lines;
  all.erase(all.begin() + static_cast<long>(last));
  std::string out;
  for (const std::string& l : all) out += (out.empty() ? "" : "\n") + l;
  return out;
}

// A few words on each record, to show a difference.
std::string describe(const Records& records) {
  std::string out;
  for (const std::string& r : records) {
    std::string line = r.substr(0, 1 + 4 + 2 * kWidth + 20);
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 32) c = '?';
    out += "    [" + line + "]\n";
  }
  return out;
}

// The companion command beside this program (SPOOL_TOOL to name another).
std::string tool_path() {
  if (const char* path = std::getenv("SPOOL_TOOL")) return path;
  return SPOOL_TOOL_PATH;
}

// Runs the companion command in `dir` with `args`; killed after `delay_us` when it still
// runs then (a negative delay waits for its end). True when the kill found it running;
// `status` its exit status otherwise.
bool run_tool(const std::string& dir, const std::vector<std::string>& args, long delay_us,
              int& status) {
  const std::string tool = tool_path();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  int wait_status = 0;
  if (delay_us >= 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    ::kill(child, SIGKILL);
  }
  ::waitpid(child, &wait_status, 0);
  status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGKILL;
}

// A trial of the companion command: what it works on, the table of before and of after.
struct ToolWork {
  std::string kind;
  std::vector<std::string> args;
  Records before, after;
};

ToolWork tool_work(int which, std::mt19937& rng, const std::string& dir, const Records& initial) {
  ToolWork w;
  w.before = w.after = initial;
  harness::write_file(dir + "/COLOUR.SET", settings_file());
  std::filesystem::copy_file(SPOOL_DATA_DIR "/KESLIST.FRM", dir + "/KESLIST.FRM",
                             std::filesystem::copy_options::overwrite_existing);
  if (which == 0) {
    w.kind = "import";
    std::string csv = "TNUM,TITLE\n";
    const int rows = std::uniform_int_distribution<int>(20, 2000)(rng);
    for (int i = 0; i < rows; ++i) {
      const std::string title = "Imported " + std::to_string(i);
      csv += std::to_string(1000 + i) + "," + title + "\n";
      std::string r = blank_record();
      set_field(r, 0, tnum_bytes(1000 + i));
      set_field(r, 1, pad(title, kWidth));
      w.after.push_back(r);
    }
    harness::write_file(
        dir + "/../import-" + std::filesystem::path(dir).filename().string() + ".csv", csv);
    w.args = {"import", "--yes",
              dir + "/../import-" + std::filesystem::path(dir).filename().string() + ".csv"};
  } else if (which == 1) {
    w.kind = "restore";
    w.after = Records(initial.begin(), initial.begin() + 3);
    set_field(w.after[1], 1, pad("Put Back", kWidth));
    std::filesystem::create_directory(dir + "/BACKUP");
    harness::write_file(dir + "/BACKUP/KESTREL-20200101-000000.DAT", table_file(w.after));
    w.args = {"restore", "1"};
  } else {
    w.kind = "repair";
    w.before[1][0] = 'X';  // the table service reads it as blank: before and after alike
    w.args = {"repair"};
  }
  std::string table = table_file(w.before);
  if (which == 2) table.pop_back();  // no end mark either
  harness::write_file(dir + "/KESTREL.DAT", table);
  return w;
}

// What is wrong after the kill, or "".
std::string check_tool_trial(const std::string& dir, const ToolWork& w, harness::TableRead& seen) {
  seen = harness::read_with_service(dir + "/KESTREL.DAT");
  if (!seen.opened) return "the table does not open: " + seen.error;
  if (seen.records != w.before && seen.records != w.after)
    return "the table is neither the one of before nor the one of after:\n" +
           describe(seen.records);
  if (std::filesystem::exists(dir + "/BACKUP"))
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/BACKUP")) {
      if (entry.path().extension() != ".DAT") continue;
      const harness::TableRead backup = harness::read_with_service(entry.path().string());
      if (!backup.opened) return "backup " + entry.path().filename().string() + " does not open";
      if (backup.records != w.before && backup.records != w.after)
        return "backup " + entry.path().filename().string() + " holds neither table";
    }
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().rfind(".spoolchronicle-import-", 0) == 0)
      return "a spool file is left: " + entry.path().filename().string();
  int status = 0;
  const std::string copy = dir + "/../mended-" + std::filesystem::path(dir).filename().string();
  std::filesystem::copy(dir, copy, std::filesystem::copy_options::recursive);
  run_tool(copy, {"repair"}, -1, status);
  if (status != 0) return "repair after the kill ends with status " + std::to_string(status);
  run_tool(copy, {"check"}, -1, status);
  std::filesystem::remove_all(copy);
  if (status != 0) return "check after the repair finds the catalogue unclean";
  return "";
}

struct Tally {
  int trials = 0, killed = 0, finished = 0, failed = 0;
  std::map<std::string, int> phases;
  int leftover_new_files = 0, stale_records = 0, backups = 0;
  std::map<std::string, int> tool_killed, tool_finished;
};

}  // namespace

int main(int argc, char** argv) {
  const harness::RunOptions options = harness::run_options(argc, argv, 10);
  const int trials = static_cast<int>(options.count);
  const unsigned seed = options.seed;
  const bool keep = options.keep;
  std::printf("crash trials: %d, seed %u\n", trials, seed);
  std::mt19937 rng(seed);
  const Records initial = initial_catalogue();
  const std::string work = harness::make_temp_folder("spool-crash");
  Tally tally;
  std::vector<std::string> tables;
  std::map<std::string, std::string> expected_peer;
  std::map<std::string, bool> peer_may_add_blank;

  for (int trial = 0; trial < trials; ++trial) {
    const std::string dir = work + "/t" + std::to_string(trial);
    std::filesystem::create_directory(dir);
    if (trial % 4 == 3) {
      const ToolWork w = tool_work(trial / 4 % 3, rng, dir, initial);
      const long delay = std::uniform_int_distribution<long>(0, trial % 8 == 3 ? 2000 : 30000)(rng);
      int status = 0;
      const bool killed = run_tool(dir, w.args, delay, status);
      ++tally.trials;
      ++(killed ? tally.tool_killed : tally.tool_finished)[w.kind];
      harness::TableRead seen;
      std::string problem = killed || status == 0
                                ? check_tool_trial(dir, w, seen)
                                : "it ended with status " + std::to_string(status);
      for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".new") ++tally.leftover_new_files;
      if (!problem.empty()) {
        ++tally.failed;
        std::printf("trial %d (%s, %s): %s; folder %s\n", trial, w.kind.c_str(),
                    killed ? "killed" : "finished", problem.c_str(), dir.c_str());
        if (!keep) harness::remove_folder(dir);
        continue;
      }
      // A flag other than blank and "*" (the damage repair mends, which the table service
      // reads as live) reads otherwise there.
      const std::string bytes = harness::read_file(dir + "/KESTREL.DAT");
      const size_t header = static_cast<unsigned char>(bytes[8]) |
                            static_cast<size_t>(static_cast<unsigned char>(bytes[9])) << 8;
      if (w.kind == "repair" && bytes.size() > header + kRecordLength &&
          bytes[header + kRecordLength] == 'X')
        continue;
      tables.push_back(dir + "/KESTREL.DAT");
      expected_peer[dir + "/KESTREL.DAT"] = harness::canonical_dbfread(seen);
      peer_may_add_blank[dir + "/KESTREL.DAT"] = seen.stale_records;
      continue;
    }
    harness::write_file(dir + "/KESTREL.DAT", table_file(initial));
    harness::write_file(dir + "/COLOUR.SET", settings_file());
    ScriptMaker maker(rng, initial);
    const Script script = maker.make(std::uniform_int_distribution<int>(4, 12)(rng));
    harness::write_file(dir + "/script.txt", script_text(script.keys));

    // Where to kill: a random key, or one that writes (an append, a field, a confirmed
    // delete and its pack), after a delay that is mostly short.
    std::vector<long> writes, confirms;
    for (size_t k = 0; k < script.kind.size(); ++k) {
      if (script.kind[k] != '-') writes.push_back(static_cast<long>(k));
      if (script.kind[k] == 'd') confirms.push_back(static_cast<long>(k));
    }
    auto any_of = [&](const std::vector<long>& keys) {
      return keys[std::uniform_int_distribution<size_t>(0, keys.size() - 1)(rng)];
    };
    const int aim = std::uniform_int_distribution<int>(0, 5)(rng);
    long target =
        std::uniform_int_distribution<long>(0, static_cast<long>(script.keys.size()) - 1)(rng);
    if (aim >= 2 && !writes.empty()) target = any_of(writes);
    if (aim >= 4 && !confirms.empty()) target = any_of(confirms);
    const int delay_us = std::uniform_int_distribution<int>(0, aim % 2 == 0 ? 100 : 3000)(rng);

    harness::Child child(dir, dir + "/script.txt", {}, harness::quiet_settings(dir));
    child.wait_for_key(target);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    const bool killed = child.kill_now();
    ++tally.trials;
    killed ? ++tally.killed : ++tally.finished;
    const long w = killed ? child.last_key() : static_cast<long>(script.keys.size());

    std::string problem;
    const std::string path = dir + "/KESTREL.DAT";
    const harness::TableRead seen = harness::read_with_service(path);
    std::string phase;
    if (!seen.opened) {
      problem = "the table does not open: " + seen.error;
    } else if (!acceptable(script, initial, w, seen.records, phase)) {
      problem = "the records are not as the model has them around key " + std::to_string(w) +
                "\n  seen:\n" + describe(seen.records) + "  after the key:\n" +
                describe(static_cast<size_t>(w) < script.after.size() ? script.after[w]
                                                                      : script.after.back());
    } else if (std::string wrong = check_backups(dir, script, initial, w, tally.backups);
               !wrong.empty()) {
      problem = wrong;
    } else {
      // The program starts on it and ends normally; the records stay.
      const std::string again = dir + "/again.txt";
      harness::write_file(again, "67 48\n");
      harness::Child second(dir, again, {}, harness::quiet_settings(dir));
      if (!second.wait(60) || second.status() != 0)
        problem = "the program does not start and exit on it: " + second.output();
      else if (harness::read_with_service(path).records != seen.records)
        problem = "a start and exit changed the records";
    }
    if (killed) ++tally.phases[phase];
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".new") ++tally.leftover_new_files;
    if (seen.stale_records) ++tally.stale_records;
    if (!problem.empty()) {
      ++tally.failed;
      std::printf("trial %d (kill at key %ld of %zu, %s): %s; folder %s\n", trial, w,
                  script.keys.size(), phase.c_str(), problem.c_str(), dir.c_str());
      if (!keep) harness::remove_folder(dir);
      continue;
    }
    tables.push_back(path);
    expected_peer[path] = harness::canonical_dbfread(seen);
    peer_may_add_blank[path] = seen.stale_records;
  }

  // The second opinion, on every table left.
  int peer_checked = 0;
  const auto peer = harness::dbfread_batch(tables, work);
  for (const std::string& path : tables) {
    if (peer.empty()) break;
    ++peer_checked;
    auto it = peer.find(path);
    std::string got = it == peer.end() ? "(no answer)" : it->second;
    std::string want = expected_peer[path];
    // dbfread reads by the data: an append cut short before its count was written (the
    // whole blank record or only a part of it) shows as one more blank record.
    if (got != want && peer_may_add_blank[path]) got = without_last_blank_live(got);
    if (got != want) {
      ++tally.failed;
      std::printf("python3-dbfread reads %s otherwise:\n%s\n-- the table service:\n%s\n",
                  path.c_str(), got.c_str(), want.c_str());
    }
  }

  std::printf("killed %d, finished before the kill %d\n", tally.killed, tally.finished);
  for (const auto& [phase, count] : tally.phases)
    std::printf("  killed during %s: %d\n", phase.c_str(), count);
  for (const auto& [kind, count] : tally.tool_killed)
    std::printf("  the companion command killed in %s: %d (finished before the kill: %d)\n",
                kind.c_str(), count, tally.tool_finished[kind]);
  std::printf("left a half-written pack file: %d; an append's bytes past the count: %d\n",
              tally.leftover_new_files, tally.stale_records);
  std::printf("backups left by the deletes, each a whole table: %d\n", tally.backups);
  std::printf("python3-dbfread: %s\n",
              peer.empty() ? "not installed, skipped"
                           : (std::to_string(peer_checked) + " tables read").c_str());
  std::printf("%d passed, %d failed\n", tally.trials - tally.failed, tally.failed);
  if (tally.failed == 0 || !keep) harness::remove_folder(work);
  return tally.failed == 0 ? 0 : 1;
}
