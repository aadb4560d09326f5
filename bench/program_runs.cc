/*
 * Drives the program through scripts of keys on a timed display and gathers each run's timings,
 * memory, printed sizes and faults in a RunResult. The run functions first queue keys, timings and
 * screen checks on a Session's display; the program itself is made only inside Session::run, which
 * plays the script. A check or a timing applies to the key queued after it, so the order of the
 * calls is the order of the script. Checks add faults rather than stop the run. The process's
 * current directory is changed during a run, so two runs must not overlap.
 */
#include "program_runs.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string_view>

#include "catalogue.h"
#include "layout/tape_layout.h"
#include "memory.h"
#include "program/program.h"
#include "services/runtime/runtime.h"
#include "timed_display.h"

namespace bench {
namespace {

// Cuts as well as pads: the result has exactly 30 characters, the width of the screen fields it is
// compared with. A 16-character title gets 14 spaces.
std::string padded(std::string_view text) {
  std::string out(text);
  out.resize(30, ' ');
  return out;
}

// The width, 29, must equal the length of the literal, or the comparison can never hold.
bool main_menu(const Screen& s) { return s.text(2, 26, 29) == "S P O O L   C H R O N I C L E"; }
// The end condition of most timings: the menu must be on the screen and the program waiting for a
// key, so work done after the menu is drawn but before the wait still counts.
bool menu_wait(const Screen& s, bool waiting) { return waiting && main_menu(s); }
bool search_complete(const Screen& s) { return s.text(11, 20, 16) == " Search Complete"; }
// The title field of the entry form.
std::string form_title(const Screen& s) { return s.text(5, 28, 30); }
bool form_holds_song(const Screen& s, std::string_view song) {
  // Ten rows with a song at column 5 and another at column 45: twenty places, each compared over
  // its whole width, so a song that merely begins the same does not match.
  for (int row = 10; row < 20; ++row)
    if (s.text(row, 5, 30) == padded(song) || s.text(row, 45, 30) == padded(song)) return true;
  return false;
}

uint64_t size_of(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // A missing file counts as 0 bytes, which run_printing reports as a job that printed nothing.
  return ec ? 0 : size;
}

// The record count in a table's header.
long header_count(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Zeroed so that a missing file gives a count of 0 and not stray memory.
  unsigned char b[8] = {};
  in.read(reinterpret_cast<char*>(b), 8);
  // Bytes 4 to 7, lowest first: 40 42 0F 00 in hex gives 1,000,000. The last byte is widened to
  // unsigned before its shift, as shifting it as an int could reach the sign bit.
  return static_cast<long>(b[4] | b[5] << 8 | b[6] << 16 | static_cast<uint32_t>(b[7]) << 24);
}

// One run of the program in a catalogue folder, the current directory while it runs.
class Session {
 public:
  // The folder should be an absolute path: it is used both before and after the current directory
  // changes to it.
  explicit Session(const std::string& folder, std::map<std::string, std::string> settings = {})
      : folder_(folder), settings_(std::move(settings)) {}

  TimedDisplay d;
  RunResult result;

  // `ok` is checked where the program waits for the next key given.
  void expect(std::string what, std::function<bool(const Screen&)> ok) {
    d.at_next_key([this, what = std::move(what), ok = std::move(ok)](const Screen& s) {
      if (!ok(s)) result.faults.push_back(what + "; the screen was:\n" + s.dump());
    });
  }

  void run() {
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    std::map<std::string, std::string> settings = {{"SPOOL_CLOCK", "2026-12-20 10:00:00"},
                                                   {"SPOOL_PAUSE_US", "0"},
                                                   {"SPOOL_PRINTER", folder_ + "/PRINTER.TXT"}};
    // Laid over the defaults, so a caller's value wins; run_pdf_printing replaces SPOOL_PRINTER
    // this way.
    for (const auto& [name, value] : settings_) settings[name] = value;
    result.anon_before_kb = anonymous_kb();
    {
      MemorySampler memory;
      // Memory is sampled at the display's events. The callback refers to the local sampler, so it
      // is cleared below before the sampler goes out of scope.
      d.on_event = [&memory] { memory.sample(); };
      try {
        Runtime rt(d, Dos(settings));
        Program program(rt);
        // Returns when the script leaves by the main menu; the two exceptions caught below are the
        // other ends, and each becomes a fault.
        program.SC140();
      } catch (const ScriptEnd&) {
        result.faults.push_back("the program asked for more keys than the script holds");
      } catch (const ProgramQuit&) {
        result.faults.push_back("the program ended through its failure report");
      }
      d.on_event = nullptr;
      result.anon_peak_kb = memory.peak_kb();
    }
    std::filesystem::current_path(saved);
    // Timings that share a name are appended in order, so each step of Find Tune keeps its own
    // figure.
    for (const auto& i : d.intervals()) result.seconds[i.name].push_back(i.seconds);
    if (d.unfinished() > 0) result.faults.push_back("a timing never reached its end");
  }

 private:
  std::string folder_;
  std::map<std::string, std::string> settings_;
};

}  // namespace

RunResult run_catalogue_work(const std::string& folder, long records_after) {
  Session s(folder);
  TimedDisplay& d = s.d;
  auto expect_menu = [&](std::string after) {
    s.expect("the main menu after " + after, [](const Screen& sc) { return main_menu(sc); });
  };

  // Start-up comes before any key, so this timing cannot be tied to one as the others are.
  d.time_from_now("start-up", menu_wait);
  d.key(key::enter);  // the drive prompt: the drive COLOUR.SET names

  expect_menu("start-up");
  d.key('2');
  d.text(lookup_title);
  d.time_next_key("title lookup");
  d.key(key::enter);
  s.expect("Update's form on the tape", [](const Screen& sc) {
    return sc.text(1, 70, 8) == " Update " && form_title(sc) == padded(lookup_title);
  });
  // Set before Esc is queued, so the time runs from leaving the form until the menu waits again,
  // with the rebuild in between.
  d.time_next_key("update rebuild", menu_wait);
  d.key(key::esc);

  expect_menu("Update");
  d.key('1');
  s.expect("Add's form", [](const Screen& sc) { return sc.text(1, 70, 5) == " Add "; });
  d.text("4321");  // fills the number, on to the title
  d.text("Bench Added Tape");
  d.key(key::page_down);
  s.expect("Add's question", [](const Screen& sc) { return sc.text(21, 35, 9) == "Another ?"; });
  d.time_next_key("add rebuild", menu_wait);
  d.key('N');

  expect_menu("Add");
  d.key('5');
  d.key('3');
  d.text(lookup_title);
  d.time_next_key("find tape lookup");
  d.key(key::enter);
  s.expect("Find Tape's form on the tape", [](const Screen& sc) {
    return sc.text(1, 70, 8) == " Found! " && form_title(sc) == padded(lookup_title);
  });
  d.time_next_key("find tape rebuild", menu_wait);
  d.key(key::esc);

  expect_menu("Find Tape");
  d.key('5');
  d.key('4');
  d.text(missing_song);
  // The whole choice: the search, " Search Complete" and the rebuild, to the main menu.
  auto complete_shown = std::make_shared<bool>(false);
  // Besides ending the timing, the condition notes whether the message was seen on the way, since
  // the menu has replaced it by the end. The flag is shared because the display keeps the
  // condition while this function reads the flag after the run.
  d.time_next_key("find tune miss", [complete_shown](const Screen& sc, bool waiting) {
    if (search_complete(sc)) *complete_shown = true;
    return menu_wait(sc, waiting);
  });
  d.key(key::enter);

  expect_menu("Find Tune with a song no tape holds (no form between)");
  d.key('5');
  d.key('4');
  d.text(few_song);
  // A step ends at the next form, where the program waits, or at the message when no more are
  // found. The last step therefore leaves out the rebuild that follows it.
  auto step = [](const Screen& sc, bool waiting) { return waiting || search_complete(sc); };
  d.time_next_key("find tune step", step);
  d.key(key::enter);
  // Enter starts the first step and each Esc another, so there is one timing more than there are
  // forms.
  for (int i = 0; i < few_song_positions; ++i) {
    s.expect("Find Tune's form " + std::to_string(i + 1) + " with the song", [](const Screen& sc) {
      return sc.text(1, 70, 8) == " Found! " && form_holds_song(sc, few_song);
    });
    d.time_next_key("find tune step", step);
    d.key(key::esc);
  }

  expect_menu("Find Tune with a song on a few tapes");
  d.key('3');
  d.text(delete_title);
  d.key(key::enter);
  s.expect("Delete's form on the tape",
           [](const Screen& sc) { return form_title(sc) == padded(delete_title); });
  d.key(key::esc);
  s.expect("Delete's question",
           [](const Screen& sc) { return sc.text(21, 32, 13) == "Are you sure "; });
  // Starts at the confirming Enter, so finding the tape and showing the question are not in the
  // figure.
  d.time_next_key("delete and pack", menu_wait);
  d.key(key::enter);

  expect_menu("Delete");
  d.key('0');
  s.run();

  if (!*complete_shown)
    s.result.faults.push_back(
        "Find Tune with a song no tape holds never showed \" Search Complete\"");
  // Read once the program has ended; the count must reflect both the Add and the confirmed Delete
  // above.
  const long count = header_count(folder + "/KESTREL.DAT");
  if (count != records_after)
    s.result.faults.push_back("the table holds " + std::to_string(count) + " records, not " +
                              std::to_string(records_after));
  return s.result;
}

RunResult run_printing(const std::string& folder) {
  Session s(folder);
  TimedDisplay& d = s.d;
  const std::string printer = folder + "/PRINTER.TXT";
  // A file left from an earlier run would otherwise be able to add to the first job's size.
  std::filesystem::remove(printer);
  std::vector<uint64_t> sizes;
  // Each job's text is kept as printed_text names it, for the PDF peer.
  auto after_job = [&](std::string job) {
    // The check also does work: at the menu the job is finished, so its size is taken and the file
    // moved away, leaving the next job to start a new one. A failed rename is ignored here.
    s.expect("the main menu after the " + job, [&sizes, &printer, &folder, job](const Screen& sc) {
      sizes.push_back(size_of(printer));
      std::error_code ec;
      std::filesystem::rename(printer, printed_text(folder, job), ec);
      return main_menu(sc);
    });
  };

  d.key(key::enter);
  d.key('4');
  d.key(key::enter);  // no custom index
  d.time_next_key("catalogue", menu_wait);
  d.key('2');
  after_job("catalogue");
  d.key('4');
  d.key(key::enter);
  d.key('4');
  d.key(key::enter);  // from tape number 0
  d.time_next_key("case labels", menu_wait);
  d.key(key::enter);  // to 9999
  after_job("case labels");
  d.key('4');
  d.key(key::enter);
  d.time_next_key("listing", menu_wait);
  d.key('1');
  after_job("listing");
  d.key('0');
  s.run();

  // Fewer than three sizes means the script broke off. No size is then stored, and the lookups
  // below create entries of 0 and report the faults.
  if (sizes.size() == 3) {
    s.result.printed["catalogue"] = sizes[0];
    s.result.printed["case labels"] = sizes[1];
    s.result.printed["listing"] = sizes[2];
  }
  if (s.result.printed["catalogue"] == 0)
    s.result.faults.push_back("the catalogue printed nothing");
  if (s.result.printed["case labels"] == 0) s.result.faults.push_back("no case label was printed");
  std::filesystem::remove(printed_text(folder, "listing"));
  return s.result;
}

std::string printed_text(const std::string& folder, const std::string& job) {
  return folder + "/" + job + ".txt";
}

RunResult run_pdf_printing(const std::string& folder) {
  const std::string documents = folder + "/pdf";
  std::filesystem::remove_all(documents);
  std::filesystem::create_directory(documents);
  Session s(folder,
            {{"SPOOL_PRINTER_TYPE", "pdf"}, {"SPOOL_PRINTER", documents}, {"SPOOL_PAPER", "A4"}});
  TimedDisplay& d = s.d;
  auto after_job = [&](std::string job, std::string name) {
    s.expect("the main menu and a document after the " + job,
             [&s, documents, job, name](const Screen& sc) {
               // Named by the program's clock when the job began: YYYYMMDD-HHMMSS-name.pdf.
               uint64_t size = 0;
               // The date, the time and their two hyphens take 16 characters:
               // 20261220-100000-catalogue.pdf leaves catalogue.pdf. Each name in the folder must
               // be at least that long, as substr throws beyond the end.
               for (const auto& entry : std::filesystem::directory_iterator(documents))
                 if (entry.path().filename().string().substr(16) == name + ".pdf")
                   size = size_of(entry.path().string());
               // Stored under the name its timing has, so the report finds both with one key. The
               // size must be taken during the run, because the folder is removed after it.
               s.result.printed[job] = size;
               return main_menu(sc) && size > 0;
             });
  };
  d.key(key::enter);
  d.key('4');
  d.key(key::enter);
  d.time_next_key("catalogue pdf", menu_wait);
  d.key('2');
  after_job("catalogue pdf", "catalogue");
  d.key('4');
  d.key(key::enter);
  d.key('4');
  d.key(key::enter);
  d.time_next_key("case labels pdf", menu_wait);
  d.key(key::enter);
  after_job("case labels pdf", "case-labels");
  d.key('0');
  s.run();
  std::filesystem::remove_all(documents);
  return s.result;
}

}  // namespace bench
