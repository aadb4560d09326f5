#include "tool/shared/table_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "common/basics.h"
#include "common/byte_scan.h"
#include "layout/tape_layout.h"
#include "services/table/index_file.h"
#include "tool/shared/output_file.h"
#include "tool/shared/record_stream.h"
#include "tool/shared/records.h"
#include "tool/shared/text_holders.h"

namespace tool {
namespace {

constexpr char kEndOfFile = 0x1A;

// The complete listing's report definition, and the most a definition holds.
constexpr std::string_view kListingDefinition = "KESLIST.FRM";
constexpr size_t kLargestDefinition = size_t{1} << 20;

std::string hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// Text from the table, in UTF-8 and in quotes; control characters as "?".
std::string quoted(std::string_view bytes, const TextCodec& code_page) {
  return "\"" + visible(code_page.decode(bytes)) + "\"";
}

std::string records_list(const Holders& holders) {
  std::string out;
  for (size_t i = 0; i < holders.kept(); ++i)
    out += (i ? ", " : "") + std::to_string(holders.first[i]);
  if (holders.count > holders.kept())
    out += " and " + grouped(holders.count - holders.kept()) + " more";
  return out;
}

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

bool numeric(const FieldSpec& f) { return f.type == 'N' || f.type == 'F'; }

// A blank field: all blanks, or for a number also a zero.
bool blank_field(const FieldSpec& f, std::string_view bytes) {
  if (!bytes.empty() && bytes.front() != ' ' && !numeric(f)) return false;
  const std::string_view text = trim(bytes);
  if (text.empty()) return true;
  return numeric(f) && text.find_first_not_of("0.") == std::string_view::npos;
}

// The findings of one file, the first hundred of each kind listed and the rest counted;
// `finish` adds a line for each kind that had more.
class Findings {
 public:
  explicit Findings(std::vector<Finding>& out) : out_(out) {}
  // Findings of a part of a file, to be taken into the file's in order.
  Findings() : out_(own_) {}
  Findings(const Findings&) = delete;
  Findings& operator=(const Findings&) = delete;
  // Those of a part of the file that comes after every finding added so far: the ones it
  // listed in its order, then the count of the ones it only counted.
  void take(Findings& part) {
    for (Finding& f : part.out_) add(std::move(f));
    part.out_.clear();
    for (const auto& [kind, k] : part.kinds_) {
      if (k.count <= kFindingsListed) continue;
      Kind& into = kinds_[kind];
      if (into.count <= kFindingsListed) {
        into.file = k.file;
        into.info = k.info;
      }
      into.count += k.count - kFindingsListed;
    }
    part.kinds_.clear();
  }
  void add(Finding f) {
    Kind& k = kinds_[f.kind];
    if (++k.count <= kFindingsListed) {
      out_.push_back(std::move(f));
    } else if (k.count == kFindingsListed + 1) {
      k.file = f.file;
      k.info = f.info;
    }
  }
  // The same, the finding made by `make` only when it is listed (the words of the
  // findings only counted would be made for nothing).
  template <typename Make>
  void add(const std::string& file, const char* kind, bool info, const Make& make) {
    Kind& k = kinds_[kind];
    if (++k.count <= kFindingsListed) {
      out_.push_back(make());
    } else if (k.count == kFindingsListed + 1) {
      k.file = file;
      k.info = info;
    }
  }
  void finish() {
    for (const auto& [kind, k] : kinds_)
      if (k.count > kFindingsListed) {
        const uint64_t more = k.count - kFindingsListed;
        out_.push_back({k.file, "further records", kind,
                        "and " + grouped(more) + " more " + words(kind), k.info, more});
      }
  }

 private:
  static std::string words(const std::string& kind) {
    static const std::map<std::string, std::string> plural = {
        {"flag", "deletion flags neither blank nor \"*\""},
        {"control", "fields holding a control byte"},
        {"number", "numbers that do not read as numbers"},
        {"blank", "blank records"},
        {"untitled", "tapes with no title"},
        {"shared-title", "titles on more than one tape"},
        {"shared-number", "tape numbers on more than one tape"}};
    const auto found = plural.find(kind);
    return found == plural.end() ? "findings of kind " + kind : found->second;
  }
  struct Kind {
    uint64_t count = 0;
    std::string file;
    bool info = false;
  };
  std::vector<Finding> own_;
  std::vector<Finding>& out_;
  std::map<std::string, Kind> kinds_;
};

// The findings on one whole record `n` (its bytes from the flag on). The words of a finding
// are made only for a finding: most records have none.
void check_record(const std::string& name, const TableScan& scan, const TextCodec& code_page,
                  long n, std::string_view record, Findings& findings) {
  const auto where = [n] { return "record " + std::to_string(n); };
  const unsigned char flag = static_cast<unsigned char>(record[0]);
  if (flag != ' ' && flag != '*')
    findings.add({name, where(), "flag", "deletion flag " + hex(flag) + ", not blank or \"*\""});
  const bool control = holds_control(record.substr(1));
  for (size_t f = 0; f < scan.layout.fields.size(); ++f) {
    const FieldSpec& spec = scan.layout.fields[f];
    const std::string_view bytes =
        record.substr(scan.layout.offsets[f], static_cast<size_t>(spec.width));
    const auto at = [&] { return where() + ", field " + spec.name; };
    if (numeric(spec)) {
      const StoredNumber number = stored_number(bytes);
      if (!number.blank && !number.valid)
        findings.add(
            {name, at(), "number", quoted(bytes, code_page) + " does not read as a number"});
    } else if (spec.type == 'C' && control) {
      for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == 0x7F) {
          findings.add({name, at(), "control",
                        "control byte " + hex(c) + " at position " + std::to_string(i + 1)});
          break;
        }
      }
    }
  }
}

// The tape table's own checks over its live records: a tape with no title, which no menu
// can reach, and titles and numbers that more than one tape holds. The holders are kept in
// hashed tables (a sorted one costs a search through the whole of it for every record) and
// put in order of their text only at the end, for the ones held more than once.
class TapeChecks {
 public:
  TapeChecks(const std::string& name, const TableScan& scan, const TextCodec& code_page)
      : name_(name), scan_(scan), code_page_(code_page) {
    for (size_t f = 0; f < scan.layout.fields.size(); ++f) {
      if (scan.layout.fields[f].name == "TITLE") title_ = static_cast<int>(f);
      if (scan.layout.fields[f].name == "TNUM") tnum_ = static_cast<int>(f);
    }
  }

  // What a part of the table gives the holders: titles and numbers of its live tapes.
  struct Held {
    std::string texts;  // the titles and numbers one after another, in record order
    struct Text {
      size_t end;  // in `texts`
      uint64_t hash;
      long n;
      bool title;  // else the eight bytes of a number (see `numbers_`)
    };
    std::vector<Text> held;
  };

  // One record's own check (a tape with no title); its title and number go to `held`.
  void record(long n, std::string_view record, bool blank, Findings& findings, Held& held) const {
    if (title_ < 0 || tnum_ < 0 || record[0] == '*' || blank) return;
    auto field = [&](int f) {
      return record.substr(scan_.layout.offsets[f],
                           static_cast<size_t>(scan_.layout.fields[f].width));
    };
    std::string_view t = field(title_);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    const StoredNumber number = stored_number(field(tnum_));
    double value = 0;
    if (number.valid) {
      // As stored_number read it: the whole text, a leading plus left out.
      const char* from = number.text.data() + (number.text.front() == '+' ? 1 : 0);
      std::from_chars(from, number.text.data() + number.text.size(), value);
    }
    if (t.empty()) {
      const std::string where = "record " + std::to_string(n);
      findings.add({name_, value > 0 ? where + ", tape " + number_text(value) : where, "untitled",
                    "no title; no menu can reach it"});
    } else if (static_cast<uint64_t>(n) <= scan_.layout.count) {
      held.texts += t;
      held.held.push_back({held.texts.size(), TextHolders::hash_of(t), n, true});
    }
    if (value > 0 && static_cast<uint64_t>(n) <= scan_.layout.count) {
      char bytes[sizeof value];
      std::memcpy(bytes, &value, sizeof value);
      const std::string_view key(bytes, sizeof bytes);
      held.texts += key;
      held.held.push_back({held.texts.size(), TextHolders::hash_of(key), n, false});
    }
  }

  // The titles and numbers of the parts of the table, taken in record order.
  void hold(const Held& held) {
    const std::string_view texts(held.texts);
    // The place a text is looked for is asked for a few texts ahead: each is a look at
    // memory.
    constexpr size_t ahead = 8;
    size_t from = 0;
    for (size_t i = 0; i < held.held.size(); ++i) {
      if (i + ahead < held.held.size()) {
        const Held::Text& next = held.held[i + ahead];
        (next.title ? titles_ : numbers_).prefetch(next.hash);
      }
      const Held::Text& at = held.held[i];
      (at.title ? titles_ : numbers_).add(texts.substr(from, at.end - from), at.hash, at.n);
      from = at.end;
    }
  }

  void finish(Findings& findings) const {
    for (const auto& [t, holders] : titles_.shared())
      findings.add(name_, "shared-title", true, [&, t = &t, holders = &holders] {
        return Finding{
            name_, "records " + records_list(*holders), "shared-title",
            "title " + quoted(*t, code_page_) + " on " + grouped(holders->count) + " tapes", true};
      });
    // Numbers go by the text they are shown as, which two values may share.
    std::map<std::string, Holders> by_text;
    for (const auto& [bytes, holders] : numbers_.held_by(1)) {
      double value = 0;
      std::memcpy(&value, bytes.data(), sizeof value);
      Holders& into = by_text[number_text(value)];
      if (into.count == 0) {
        into = holders;
        continue;
      }
      std::vector<long> first(into.first.begin(), into.first.begin() + into.kept());
      first.insert(first.end(), holders.first.begin(), holders.first.begin() + holders.kept());
      std::sort(first.begin(), first.end());
      first.resize(std::min(first.size(), Holders::kKept));
      std::copy(first.begin(), first.end(), into.first.begin());
      into.count += holders.count;
    }
    for (const auto& [number, holders] : by_text)
      if (holders.count > 1)
        findings.add(name_, "shared-number", true, [&, number = &number, holders = &holders] {
          return Finding{name_, "records " + records_list(*holders), "shared-number",
                         "tape number " + *number + " on " + grouped(holders->count) + " tapes",
                         true};
        });
  }

 private:
  const std::string& name_;
  const TableScan& scan_;
  const TextCodec& code_page_;
  int title_ = -1, tnum_ = -1;
  TextHolders titles_;
  // By the eight bytes of the value: values equal as numbers have equal bytes, since no
  // number held is a zero or not a number.
  TextHolders numbers_;
};

// The records a part of the table's check holds: a block of about a megabyte.
uint64_t block_records(uint64_t record_length) {
  return std::max<uint64_t>(1, (uint64_t{1} << 20) / std::max<uint64_t>(1, record_length));
}

// Runs `work(first, last, part)` for records 1 to `records` in parts of `per_part`, on a
// few threads, and `take(part)` on this one for each part in record order, until `take`
// returns false. A few parts at most wait to be taken, so that the memory stays that of
// a few parts. The first exception either throws is thrown on once the threads are done.
template <typename Part, typename Work, typename Take>
void in_parts(uint64_t records, uint64_t per_part, const Work& work, const Take& take) {
  const uint64_t parts = (records + per_part - 1) / per_part;
  const auto bounds = [&](uint64_t p) {
    return std::pair<uint64_t, uint64_t>{p * per_part + 1, std::min(records, (p + 1) * per_part)};
  };
  const size_t helpers =
      std::min<size_t>(7, std::max<unsigned>(1, std::thread::hardware_concurrency()) - 1);
  const uint64_t window = 4 * std::max<size_t>(1, helpers);
  std::mutex mutex;
  std::condition_variable for_work, for_part;
  uint64_t next = 0, taken = 0;
  bool stop = false;
  std::exception_ptr thrown;
  std::vector<std::unique_ptr<Part>> waiting(window);
  const auto helper_loop = [&] {
    std::unique_lock<std::mutex> hold(mutex);
    for (;;) {
      for_work.wait(hold, [&] { return stop || next >= parts || next < taken + window; });
      if (stop || next >= parts) return;
      const uint64_t p = next++;
      hold.unlock();
      std::unique_ptr<Part> part;
      try {
        part = std::make_unique<Part>();
        const auto [first, last] = bounds(p);
        work(first, last, *part);
      } catch (...) {
        hold.lock();
        if (!thrown) thrown = std::current_exception();
        stop = true;
        for_part.notify_all();
        return;
      }
      hold.lock();
      waiting[p % window] = std::move(part);
      for_part.notify_all();
    }
  };
  std::vector<std::thread> threads;
  if (parts > 1) {
    for (size_t i = 0; i < helpers; ++i) {
      try {
        threads.emplace_back(helper_loop);
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  const auto finish = [&] {
    {
      const std::lock_guard<std::mutex> hold(mutex);
      stop = true;
    }
    for_work.notify_all();
    for (std::thread& t : threads) t.join();
  };
  try {
    for (uint64_t p = 0; p < parts; ++p) {
      std::unique_ptr<Part> part;
      if (threads.empty()) {
        part = std::make_unique<Part>();
        const auto [first, last] = bounds(p);
        work(first, last, *part);
      } else {
        std::unique_lock<std::mutex> hold(mutex);
        for_part.wait(hold, [&] { return stop || waiting[p % window] != nullptr; });
        if (!waiting[p % window]) break;  // a helper threw
        part = std::move(waiting[p % window]);
        taken = p + 1;
        for_work.notify_all();
      }
      if (!take(*part)) break;
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (thrown) std::rethrow_exception(thrown);
}

// The first record of the settings: colour codes of letters, digits and signs the colour
// set-up knows, and a drive letter.
void check_settings(const std::string& path, const TableScan& scan, std::vector<Finding>& found) {
  std::string data(scan.layout.header_length + scan.layout.record_length, ' ');
  Failure failure;
  if (const int fd = open_plain(host_file_system(), path, O_RDONLY, failure); fd >= 0) {
    if (read_at(host_file_system(), fd, data.data(), data.size(), 0) != 0)
      data.assign(data.size(), ' ');
    host_file_system().close(fd);
  }
  const std::string name(tapes::settings_table);
  for (size_t f = 0; f < scan.layout.fields.size(); ++f) {
    const FieldSpec& spec = scan.layout.fields[f];
    const std::string_view bytes = std::string_view(data).substr(
        scan.layout.header_length + scan.layout.offsets[f], static_cast<size_t>(spec.width));
    const std::string at = "record 1, field " + spec.name;
    if (spec.name == "DAT") {
      const std::string_view letter = trim(bytes);
      if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
        found.push_back({name, at, "drive", "\"" + std::string(letter) + "\" is no drive letter"});
    } else if (spec.name == "SYA" || spec.name == "ENH" || spec.name == "BAK" ||
               spec.name == "BOR") {
      if (trim(bytes).find_first_not_of("NBGRWnbgrw+*/0123456789 ") != std::string_view::npos)
        found.push_back({name, at, "colour",
                         "\"" + std::string(trim(bytes)) + "\" holds what no colour code has"});
    }
  }
}

}  // namespace

RecordState record_state(const DbfLayout& layout, std::string_view record) {
  RecordState state;
  const unsigned char flag = static_cast<unsigned char>(record[0]);
  state.odd_flag = flag != ' ' && flag != '*';
  state.blank = flag != '*';
  for (size_t f = 0; f < layout.fields.size() && state.blank; ++f)
    state.blank =
        blank_field(layout.fields[f],
                    record.substr(layout.offsets[f], static_cast<size_t>(layout.fields[f].width)));
  return state;
}

TableScan scan_table(const std::string& path, const std::string& name, bool tapes,
                     std::vector<Finding>& out) {
  TableScan scan;
  scan.path = path;
  Findings findings(out);
  FileSystem& fs = host_file_system();
  auto unreadable = [&](const std::string& cause) {
    scan.cause = cause;
    scan.readable = false;
    findings.add({name, "header", "unreadable", cause});
    return scan;
  };
  Failure failure;
  const int fd = open_plain(fs, path, O_RDONLY, failure);
  if (fd < 0)
    return unreadable(failure.cause.ends_with(kNotPlainFile) ? failure.cause : "cannot be read");
  struct Closer {
    FileSystem& fs;
    int fd;
    ~Closer() { fs.close(fd); }
  } closer{fs, fd};
  const off_t size = fs.size(fd);
  if (size < 0) return unreadable("cannot be read");
  scan.size = static_cast<uint64_t>(size);
  if (scan.size == 0) return unreadable("empty file");
  if (scan.size < 33) return unreadable("file too short for a header");
  std::string header(32, '\0');
  if (read_at(fs, fd, header.data(), header.size(), 0) != 0) return unreadable("cannot be read");
  const uint32_t header_length = static_cast<unsigned char>(header[8]) |
                                 static_cast<uint32_t>(static_cast<unsigned char>(header[9])) << 8;
  if (header_length > scan.size) return unreadable("header length past the end of the file");
  if (header_length < 33) return unreadable("header length too small");
  header.resize(header_length);
  if (read_at(fs, fd, header.data(), header.size(), 0) != 0) return unreadable("cannot be read");
  if (std::string cause = parse_dbf_header(header, scan.layout); !cause.empty())
    return unreadable(cause);
  if (tapes) {
    for (const FieldNeed& need : tapes::tape_fields()) {
      bool found = false;
      for (const FieldSpec& f : scan.layout.fields) found = found || f.name == need.name;
      if (!found) return unreadable("no field " + need.name);
    }
  }
  scan.readable = true;
  const TextCodec code_page(static_cast<unsigned char>(header[29]));
  const uint64_t length = scan.layout.record_length;
  scan.whole = (scan.size - header_length) / length;
  const uint64_t tail_at = header_length + scan.whole * length;
  scan.tail.resize(scan.size - tail_at);
  if (read_at(fs, fd, scan.tail.data(), scan.tail.size(), static_cast<off_t>(tail_at)) != 0)
    return unreadable("cannot be read");
  scan.end_mark = scan.tail == std::string(1, kEndOfFile);
  const uint64_t count = scan.layout.count;
  if (count > scan.whole)
    findings.add({name, "header", "count",
                  "the header counts " + grouped(count) + " records, the file holds " +
                      grouped(scan.whole) + " whole ones"});
  if (count < scan.whole)
    findings.add({name, "record " + std::to_string(count + 1), "past-count",
                  grouped(scan.whole - count) + " whole records past the header's count of " +
                      grouped(count)});
  if (scan.tail.empty()) {
    findings.add({name, "offset " + std::to_string(tail_at), "no-eof",
                  "no end-of-file byte after the last record"});
  } else if (!scan.end_mark) {
    const size_t torn = scan.tail.size() - (scan.tail.back() == kEndOfFile ? 1 : 0);
    findings.add({name, "offset " + std::to_string(tail_at), "torn",
                  std::to_string(torn) + " bytes of a record cut short (record " +
                      std::to_string(scan.whole + 1) + ")"});
    if (scan.tail.back() != kEndOfFile)
      findings.add({name, "offset " + std::to_string(scan.size), "no-eof",
                    "no end-of-file byte after the last record"});
  }
  TapeChecks tape_checks(name, scan, code_page);
  // The records in parts of a block each, checked on a few threads and taken in record
  // order here, where the titles and numbers are held.
  struct Part {
    Findings findings;
    TapeChecks::Held held;
    uint64_t blank = 0, odd_flags = 0;
    int err = 0;
  };
  const auto check_part = [&](uint64_t first, uint64_t last, Part& part) {
    part.err = for_each_record(
        fs, fd, header_length, length, first, last, [&](uint64_t n, std::string_view record) {
          const long number = static_cast<long>(n);
          check_record(name, scan, code_page, number, record, part.findings);
          const RecordState state = record_state(scan.layout, record);
          if (state.odd_flag) ++part.odd_flags;
          if (tapes && state.blank) {
            ++part.blank;
            part.findings.add(name, "blank", false, [&] {
              return Finding{name, "record " + std::to_string(n), "blank",
                             "a blank record (as an Add left with Esc leaves it)"};
            });
          }
          if (tapes) tape_checks.record(number, record, state.blank, part.findings, part.held);
          return true;
        });
  };
  int err = 0;
  in_parts<Part>(scan.whole, block_records(length), check_part, [&](Part& part) {
    findings.take(part.findings);
    tape_checks.hold(part.held);
    scan.blank += part.blank;
    scan.odd_flags += part.odd_flags;
    err = part.err;
    return err == 0;
  });
  if (err != 0) return unreadable(std::string("cannot be read: ") + std::strerror(err));
  if (tapes) tape_checks.finish(findings);
  findings.finish();
  return scan;
}

void check_index(const std::string& path, const std::string& name, const std::string& table_path,
                 const std::vector<std::string>& keys, bool stale_always,
                 std::vector<Finding>& findings) {
  FileSystem& fs = host_file_system();
  Failure failure;
  auto table = DbfFile::open(fs, table_path, failure, -1, false, true);
  if (!table) return;
  auto index = read_index(fs, path, *table, failure);
  if (!index) {
    findings.push_back({name, "file", "index-damaged", "damaged: " + failure.cause});
    return;
  }
  const std::string key = index->key().name;
  bool known = false;
  for (const std::string& k : keys) known = known || k == key;
  if (!known) {
    findings.push_back({name, "file", "index-key", "an index on " + key + ", not on " + keys[0]});
    return;
  }
  RecordIndex fresh(path, index->field(), table->field_spec(index->field()));
  fresh.build(*table);
  if (stale_always) {
    findings.push_back(
        {name, "file", "index-stale", "left by a label printout that did not finish"});
  } else if (!index_file_holds(fs, fresh)) {
    findings.push_back({name, "file", "index-stale", "stale: not in step with the table"});
  }
}

bool CatalogueCheck::clean() const {
  if (!table_readable) return false;
  for (const Finding& f : findings)
    if (!f.info) return false;
  return true;
}

std::string pdf_folder(const Dos& dos) {
  const std::string& printer = dos.printer();
  if (printer.empty() || printer[0] == '|') return "";
  if (dos.printer_type() == PrinterType::pdf) return printer;
  // jcard --printer writes its documents in the folder SPOOL_PRINTER names, whatever type
  // the program prints.
  struct stat st;
  return ::stat(printer.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? printer : "";
}

namespace {

Dos catalogue_drive(const std::string& folder) { return Dos({{"SPOOL_DRIVE_C", folder}}); }

// The host path of the catalogue file `name` on `dos`'s drive C, found whatever its case;
// "" when there is none.
std::string located(const Dos& dos, std::string_view name) {
  Failure failure;
  auto path = dos.resolve("C:" + std::string(name), failure);
  struct stat st;
  return path && ::stat(path->c_str(), &st) == 0 ? *path : "";
}

// The catalogue's index files on `dos`'s drive C, checked against its readable table at
// `table`: their findings, and the host paths of those found wanting in `bad`.
void check_indexes(const Dos& dos, const std::string& table, std::vector<Finding>& findings,
                   std::vector<std::string>& bad) {
  const struct {
    std::string_view name;
    std::vector<std::string> keys;
    bool stale_always;
  } indexes[] = {{tapes::title_index, {"TITLE"}, false},
                 {tapes::custom_index, {"TNUM", "STAR"}, false},
                 {tapes::temp_index, {"TNUM"}, true}};
  for (const auto& index : indexes) {
    const std::string file = std::string(index.name) + ".NTX";
    const std::string path = located(dos, file);
    if (path.empty()) continue;
    // What is no file is not ours to remove: it is named, and left.
    if (struct stat st; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      findings.push_back({file, "file", "not-plain", not_plain_failure(path, st.st_mode).cause});
      continue;
    }
    const size_t before = findings.size();
    check_index(path, file, table, index.keys, index.stale_always, findings);
    if (findings.size() > before) bad.push_back(path);
  }
}

}  // namespace

CatalogueCheck check_catalogue(const std::string& folder, const std::string& printer_folder) {
  CatalogueCheck check;
  std::vector<Leftover> leftovers = find_leftovers(folder);
  if (!printer_folder.empty()) {
    struct stat here, there;
    if (::stat(folder.c_str(), &here) != 0 || ::stat(printer_folder.c_str(), &there) != 0 ||
        here.st_ino != there.st_ino || here.st_dev != there.st_dev)
      for (Leftover& left : find_leftovers(printer_folder)) leftovers.push_back(std::move(left));
  }
  for (const Leftover& left : leftovers) {
    check.leftovers.push_back(left.path);
    check.findings.push_back(
        {left.path.substr(left.path.find_last_of('/') + 1), "file", "leftover", left.what});
  }
  const Dos dos = catalogue_drive(folder);
  auto locate = [&](std::string_view name) { return located(dos, name); };
  const std::string table = locate(tapes::table_name);
  if (table.empty()) {
    check.findings.push_back(
        {std::string(tapes::table_name), "file", "missing", "no such file in " + folder});
    return check;
  }
  check.table = scan_table(table, std::string(tapes::table_name), true, check.findings);
  check.table_readable = check.table.readable;
  // The program reads the settings at every start and the listing's definition when it
  // prints one: init makes what is missing, and keeps what is there.
  const std::string make = "spoolchronicle-tool init " + folder + " makes it";
  const std::string replace = "move it away and spoolchronicle-tool init " + folder + " makes it";
  const std::string settings = locate(tapes::settings_table);
  if (settings.empty()) {
    check.findings.push_back({std::string(tapes::settings_table), "file", "missing",
                              "no such file in " + folder + ": " + make});
  } else {
    std::vector<Finding> found;
    const TableScan scan = scan_table(settings, std::string(tapes::settings_table), false, found);
    if (scan.readable) {
      for (const FieldNeed& need : tapes::settings_fields()) {
        bool present = false;
        for (const FieldSpec& f : scan.layout.fields) present = present || f.name == need.name;
        if (!present)
          found.push_back(
              {std::string(tapes::settings_table), "header", "field", "no field " + need.name});
      }
      if (std::min<uint64_t>(scan.layout.count, scan.whole) == 0)
        found.push_back(
            {std::string(tapes::settings_table), "header", "empty", "no record of settings"});
      else
        check_settings(settings, scan, found);
    }
    if (!scan.readable) found.back().what += " (" + replace + ")";
    check.findings.insert(check.findings.end(), found.begin(), found.end());
  }
  const std::string definition = std::string(kListingDefinition);
  if (const std::string path = locate(definition); path.empty()) {
    check.findings.push_back(
        {definition, "file", "missing", "no such file in " + folder + ": " + make});
  } else {
    std::string text, why;
    const WholeFile read = read_whole_file(host_file_system(), path, kLargestDefinition, text);
    struct stat st {};
    if (read.result == WholeRead::not_plain && ::stat(path.c_str(), &st) == 0)
      why = not_plain_failure(path, st.st_mode).cause;
    else if (read.result == WholeRead::too_large)
      why = "larger than any report definition";
    else if (read.result != WholeRead::read)
      why = std::string("cannot be read: ") + std::strerror(read.error);
    else if (text.empty())
      why = "an empty file";
    if (!why.empty())
      check.findings.push_back({definition, "file", "unreadable", why + " (" + replace + ")"});
  }
  if (check.table_readable) check_indexes(dos, table, check.findings, check.bad_indexes);
  return check;
}

void refresh_indexes(FileSystem& fs, const std::string& folder, const std::string& table,
                     Output& out) {
  Failure failure;
  auto file = DbfFile::open(fs, table, failure, -1, false, true);
  if (!file) return;
  // The table was just opened whole: only the index files are looked at.
  std::vector<Finding> findings;
  std::vector<std::string> bad;
  check_indexes(catalogue_drive(folder), table, findings, bad);
  for (const Finding& f : findings)
    if (f.kind == "not-plain") out.print("left %s as it is: %s\n", f.file.c_str(), f.what.c_str());
  for (const std::string& path : bad) {
    Failure f;
    auto index = read_index(fs, path, *file, f);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const bool temporary = name == std::string(tapes::temp_index) + ".NTX";
    if (index && !temporary) {
      RecordIndex fresh(path, index->field(), file->field_spec(index->field()));
      fresh.build(*file);
      if (write_index(fs, fresh, f)) {
        out.print("built %s again\n", path.c_str());
        continue;
      }
    }
    if (fs.unlink(path) == 0) out.print("removed %s (the program builds it again)\n", path.c_str());
  }
}

}  // namespace tool
