#include "fuzz_inputs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "csv_oracle.h"
#include "services/dos/dos.h"
#include "services/print/print_service.h"
#include "services/report/report_definition.h"
#include "services/report/report_service.h"
#include "services/screen/screen.h"
#include "services/table/table.h"

namespace {

// A folder of this process's own, removed at exit.
const std::string& folder() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/spool-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    static const std::string kept = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(kept, ec);
    });
    return pattern;
  }();
  return path;
}

std::string file(const std::string& name) { return folder() + "/" + name; }

void write_file(const std::string& path, const char* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(data, static_cast<std::streamsize>(size));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void require(bool promise, const char* what) {
  if (!promise) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

const Dos& dos() {
  static const Dos d(std::map<std::string, std::string>{{"SPOOL_DRIVE_B", folder()},
                                                        {"SPOOL_CLOCK", "2026-12-20 10:00:00"}});
  return d;
}

// A good little table: TNUM, TITLE, STAR and four records, two titles alike, one marked.
std::string small_table() {
  std::string h(32, '\0');
  h[0] = 3;
  h[1] = 126;
  h[2] = 12;
  h[3] = 20;
  h[4] = 4;
  h[8] = static_cast<char>(32 + 96 + 1);
  h[10] = 65;
  h[29] = 1;
  auto field = [](const char* name, char type, int width) {
    std::string d(32, '\0');
    std::copy(name, name + std::char_traits<char>::length(name), d.begin());
    d[11] = type;
    d[16] = static_cast<char>(width);
    return d;
  };
  h += field("TNUM", 'N', 4) + field("TITLE", 'C', 30) + field("STAR", 'C', 30) + "\r";
  auto pad = [](std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
  };
  const char* titles[] = {"Delta", "Alpha", "Charlie", "Alpha"};
  for (int i = 0; i < 4; ++i)
    h += std::string(i == 2 ? "*" : " ") + "   " + std::to_string(i + 1) + pad(titles[i], 30) +
         pad("Star", 30);
  return h + '\x1a';
}

// Every record and field read, in record order and in the index's order.
void read_everything(Table& t) {
  for (long n = 0; n <= t.reccount() + 1; ++n) {
    t.go_to(n);
    t.deleted();
    for (int f = 0; f < t.field_count(); ++f) {
      t.text(f);
      t.number(f);
    }
  }
  for (t.go_top(); !t.eof(); t.skip()) t.text(0);
}

// Writes of every kind; the table must open again afterwards, unless a write was refused.
void write_everything(Table& t, bool& failed) {
  t.index_on(t.field_spec(0).name, "B:T");
  t.seek("A");
  t.seek(1.0);
  t.skip(-1);
  t.append_blank();
  for (int f = 0; f < t.field_count(); ++f) {
    t.put(f, "1.5 text");
    t.put(f, -98765.4321);
  }
  t.go_top();
  t.delete_record();
  t.delete_equal(0, "1");
  t.pack();
  read_everything(t);
  t.close();
  Table again(dos());
  again.set_failure_handler([&failed](const Failure&) { failed = true; });
  require(again.use("B:T") || failed, "a table written here opens again");
}

Table& fresh_table(std::unique_ptr<Table>& holder, bool& failed) {
  holder = std::make_unique<Table>(dos());
  holder->set_failure_handler([&failed](const Failure& f) {
    require(f.dos_error != 0, "a failure has a DOS error");
    failed = true;
  });
  return *holder;
}

}  // namespace

void fuzz_table(const uint8_t* data, size_t size) {
  const std::string path = file("T.DBF");
  std::filesystem::remove(file("T.NTX"));
  write_file(path, reinterpret_cast<const char*>(data), size);
  std::unique_ptr<Table> holder;
  bool failed = false;
  Table& t = fresh_table(holder, failed);
  const bool opened = t.use("B:T");
  require(opened != failed, "a table either opens or is reported");
  if (!opened) {
    require(read_file(path) == std::string(reinterpret_cast<const char*>(data), size),
            "a refused table is left as it was");
    return;
  }
  read_everything(t);
  t.close();
  require(read_file(path) == std::string(reinterpret_cast<const char*>(data), size),
          "reading a table leaves it as it was");
  require(t.use("B:T"), "a table that opened opens again");
  write_everything(t, failed);
}

void fuzz_index(const uint8_t* data, size_t size) {
  static const std::string table = small_table();
  write_file(file("T.DBF"), table.data(), table.size());
  write_file(file("T.NTX"), reinterpret_cast<const char*>(data), size);
  std::unique_ptr<Table> holder;
  bool failed = false;
  Table& t = fresh_table(holder, failed);
  require(t.use("B:T"), "the good table opens");
  const bool opened = t.set_index("B:T");
  require(opened != failed, "an index either opens or is reported");
  read_everything(t);
  t.seek("Alpha");
  t.skip(-3);
  t.skip(7);
  if (opened) {
    t.go_top();
    t.put(1, "Zulu");
    t.append_blank();
    t.put(1, "Bravo");
    t.skip(-1);
    t.delete_record();
    t.pack();
    read_everything(t);
  }
}

void fuzz_report(const uint8_t* data, size_t size) {
  static const std::string table = small_table();
  static const bool written = [] {
    write_file(file("R.DBF"), table.data(), table.size());
    return true;
  }();
  (void)written;
  std::string error;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto definition = parse_report(text, "KESLIST.FRM", error);
  if (!definition) {
    require(error.rfind("KESLIST.FRM:", 0) == 0, "a definition that does not read points");
    return;
  }
  Table t(dos());
  require(t.use("B:R"), "the good table opens");
  Screen screen;
  static const Dos to_nowhere(std::map<std::string, std::string>{{"SPOOL_PRINTER", "/dev/null"}});
  PrintService print(screen, to_nowhere);
  print.set_console(false);
  Failure failure;
  if (!report_form(*definition, t, print, dos(), failure))
    require(failure.dos_error == 13, "an expression that does not compile is invalid data");
}

void fuzz_colour(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ColorSet c = parse_color(text, ColorSet{});
  require(c.standard.fg < 16 && c.standard.bg < 16 && c.enhanced.fg < 16 && c.enhanced.bg < 16 &&
              c.border < 16,
          "colours stay within the sixteen");
  Screen screen;
  screen.set_color(text);
  screen.clear();
  screen.say(0, 0, text.substr(0, 200));
}

void fuzz_csv(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t piece = 1 + data[0] % 16;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!(csv_oracle::import_rows(file("fuzz.csv"), text, piece) == csv_oracle::libcsv_rows(text)))
    std::abort();
}

FuzzFunction fuzz_function(const std::string& target) {
  static const std::map<std::string, FuzzFunction> functions = {{"table", fuzz_table},
                                                                {"index", fuzz_index},
                                                                {"report", fuzz_report},
                                                                {"colour", fuzz_colour},
                                                                {"csv", fuzz_csv}};
  auto it = functions.find(target);
  return it == functions.end() ? nullptr : it->second;
}
