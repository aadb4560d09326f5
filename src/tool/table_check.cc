#include "tool/table_check.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "layout/tape_layout.h"
#include "services/table/index_file.h"
#include "tool/output_file.h"
#include "tool/records.h"

namespace tool {
namespace {

constexpr char kEndOfFile = 0x1A;

std::string read_all(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  ok = static_cast<bool>(in) || in.eof();
  return bytes.str();
}

std::string hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// Text from the table, in UTF-8 and in quotes; control characters as "?".
std::string quoted(std::string_view bytes, const TextCodec& code_page) {
  return "\"" + visible(code_page.decode(bytes)) + "\"";
}

std::string records_list(const std::vector<long>& records) {
  std::string out;
  for (size_t i = 0; i < records.size() && i < 8; ++i)
    out += (i ? ", " : "") + std::to_string(records[i]);
  if (records.size() > 8) out += " and " + std::to_string(records.size() - 8) + " more";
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
  const std::string_view text = trim(bytes);
  if (text.empty()) return true;
  return numeric(f) && text.find_first_not_of("0.") == std::string_view::npos;
}

// The findings on one whole record `n` (its bytes from the flag on).
void check_record(const std::string& name, const TableScan& scan, const TextCodec& code_page,
                  long n, std::string_view record, std::vector<Finding>& findings, bool& blank) {
  const std::string where = "record " + std::to_string(n);
  const unsigned char flag = static_cast<unsigned char>(record[0]);
  if (flag != ' ' && flag != '*')
    findings.push_back(
        {name, where, "flag", "deletion flag " + hex(flag) + ", not blank or \"*\""});
  blank = flag != '*';
  for (size_t f = 0; f < scan.layout.fields.size(); ++f) {
    const FieldSpec& spec = scan.layout.fields[f];
    const std::string_view bytes =
        record.substr(scan.layout.offsets[f], static_cast<size_t>(spec.width));
    blank = blank && blank_field(spec, bytes);
    const std::string at = where + ", field " + spec.name;
    if (numeric(spec)) {
      const StoredNumber number = stored_number(bytes);
      if (!number.blank && !number.valid)
        findings.push_back(
            {name, at, "number", quoted(bytes, code_page) + " does not read as a number"});
    } else if (spec.type == 'C') {
      for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == 0x7F) {
          findings.push_back({name, at, "control",
                              "control byte " + hex(c) + " at position " + std::to_string(i + 1)});
          break;
        }
      }
    }
  }
}

// Titles and numbers that more than one live tape holds.
void shared_keys(const std::string& name, const TableScan& scan, const TextCodec& code_page,
                 const std::string& data, std::vector<Finding>& findings) {
  int title = -1, tnum = -1;
  for (size_t f = 0; f < scan.layout.fields.size(); ++f) {
    if (scan.layout.fields[f].name == "TITLE") title = static_cast<int>(f);
    if (scan.layout.fields[f].name == "TNUM") tnum = static_cast<int>(f);
  }
  if (title < 0 || tnum < 0) return;
  std::map<std::string, std::vector<long>> titles, numbers;
  const uint64_t counted = std::min<uint64_t>(scan.layout.count, scan.whole);
  for (uint64_t n = 1; n <= counted; ++n) {
    const std::string_view record(
        data.data() + scan.layout.header_length + (n - 1) * scan.layout.record_length,
        scan.layout.record_length);
    if (record[0] == '*') continue;
    auto field = [&](int f) {
      return record.substr(scan.layout.offsets[f],
                           static_cast<size_t>(scan.layout.fields[f].width));
    };
    const std::string_view t = trim_right(field(title));
    if (!t.empty()) titles[std::string(t)].push_back(static_cast<long>(n));
    const StoredNumber number = stored_number(field(tnum));
    if (!number.valid) continue;
    const double value = std::strtod(std::string(number.text).c_str(), nullptr);
    if (value > 0) numbers[number_text(value)].push_back(static_cast<long>(n));
  }
  for (const auto& [t, records] : titles)
    if (records.size() > 1)
      findings.push_back(
          {name, "records " + records_list(records), "shared-title",
           "title " + quoted(t, code_page) + " on " + std::to_string(records.size()) + " tapes",
           true});
  for (const auto& [number, records] : numbers)
    if (records.size() > 1)
      findings.push_back(
          {name, "records " + records_list(records), "shared-number",
           "tape number " + number + " on " + std::to_string(records.size()) + " tapes", true});
}

// The first record of the settings: colour codes of letters, digits and signs the colour
// set-up knows, and a drive letter.
void check_settings(const std::string& path, const TableScan& scan, std::vector<Finding>& found) {
  bool ok = false;
  const std::string data = read_all(path, ok);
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

TableScan scan_table(const std::string& path, const std::string& name, bool tapes,
                     std::vector<Finding>& findings) {
  TableScan scan;
  scan.path = path;
  bool ok = false;
  const std::string data = read_all(path, ok);
  auto unreadable = [&](const std::string& cause) {
    scan.cause = cause;
    findings.push_back({name, "header", "unreadable", cause});
    return scan;
  };
  if (!ok) return unreadable("cannot be read");
  scan.size = data.size();
  if (data.empty()) return unreadable("empty file");
  if (data.size() < 33) return unreadable("file too short for a header");
  const uint32_t header_length = static_cast<unsigned char>(data[8]) |
                                 static_cast<uint32_t>(static_cast<unsigned char>(data[9])) << 8;
  if (header_length > data.size()) return unreadable("header length past the end of the file");
  if (header_length < 33) return unreadable("header length too small");
  if (std::string cause =
          parse_dbf_header(std::string_view(data).substr(0, header_length), scan.layout);
      !cause.empty())
    return unreadable(cause);
  if (tapes) {
    for (const FieldNeed& need : tapes::tape_fields()) {
      bool found = false;
      for (const FieldSpec& f : scan.layout.fields) found = found || f.name == need.name;
      if (!found) return unreadable("no field " + need.name);
    }
  }
  scan.readable = true;
  const TextCodec code_page(static_cast<unsigned char>(data[29]));
  const uint64_t length = scan.layout.record_length;
  scan.whole = (data.size() - header_length) / length;
  scan.tail = data.substr(header_length + scan.whole * length);
  scan.end_mark = scan.tail == std::string(1, kEndOfFile);
  const uint64_t count = scan.layout.count;
  if (count > scan.whole)
    findings.push_back({name, "header", "count",
                        "the header counts " + std::to_string(count) + " records, the file holds " +
                            std::to_string(scan.whole) + " whole ones"});
  if (count < scan.whole)
    findings.push_back({name, "record " + std::to_string(count + 1), "past-count",
                        std::to_string(scan.whole - count) +
                            " whole records past the header's count of " + std::to_string(count)});
  const uint64_t tail_at = header_length + scan.whole * length;
  if (scan.tail.empty()) {
    findings.push_back({name, "offset " + std::to_string(tail_at), "no-eof",
                        "no end-of-file byte after the last record"});
  } else if (!scan.end_mark) {
    const size_t torn = scan.tail.size() - (scan.tail.back() == kEndOfFile ? 1 : 0);
    findings.push_back({name, "offset " + std::to_string(tail_at), "torn",
                        std::to_string(torn) + " bytes of a record cut short (record " +
                            std::to_string(scan.whole + 1) + ")"});
    if (scan.tail.back() != kEndOfFile)
      findings.push_back({name, "offset " + std::to_string(data.size()), "no-eof",
                          "no end-of-file byte after the last record"});
  }
  for (uint64_t n = 1; n <= scan.whole; ++n) {
    const std::string_view record(data.data() + header_length + (n - 1) * length, length);
    bool blank = false;
    const size_t before = findings.size();
    check_record(name, scan, code_page, static_cast<long>(n), record, findings, blank);
    for (size_t i = before; i < findings.size(); ++i)
      if (findings[i].kind == "flag") scan.odd_flags.push_back(static_cast<long>(n));
    if (tapes && blank) {
      scan.blank.push_back(static_cast<long>(n));
      findings.push_back({name, "record " + std::to_string(n), "blank",
                          "a blank record (as an Add left with Esc leaves it)"});
    }
  }
  if (tapes) shared_keys(name, scan, code_page, data, findings);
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
  bool ok = false;
  const std::string stored = read_all(path, ok);
  RecordIndex fresh(path, index->field(), table->field_spec(index->field()));
  fresh.build(*table);
  if (stale_always) {
    findings.push_back(
        {name, "file", "index-stale", "left by a label printout that did not finish"});
  } else if (!ok || stored != fresh.file_bytes()) {
    findings.push_back({name, "file", "index-stale", "stale: not in step with the table"});
  }
}

bool CatalogueCheck::clean() const {
  if (!table_readable) return false;
  for (const Finding& f : findings)
    if (!f.info) return false;
  return true;
}

CatalogueCheck check_catalogue(const std::string& folder) {
  CatalogueCheck check;
  Dos dos({{"SPOOL_DRIVE_C", folder}});
  auto locate = [&](std::string_view name) -> std::string {
    Failure failure;
    auto path = dos.resolve("C:" + std::string(name), failure);
    struct stat st;
    return path && ::stat(path->c_str(), &st) == 0 ? *path : "";
  };
  const std::string table = locate(tapes::table_name);
  if (table.empty()) {
    check.findings.push_back(
        {std::string(tapes::table_name), "file", "missing", "no such file in " + folder});
    return check;
  }
  check.table = scan_table(table, std::string(tapes::table_name), true, check.findings);
  check.table_readable = check.table.readable;
  if (const std::string settings = locate(tapes::settings_table); !settings.empty()) {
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
    check.findings.insert(check.findings.end(), found.begin(), found.end());
  }
  const struct {
    std::string_view name;
    std::vector<std::string> keys;
    bool stale_always;
  } indexes[] = {{tapes::title_index, {"TITLE"}, false},
                 {tapes::custom_index, {"TNUM", "STAR"}, false},
                 {tapes::temp_index, {"TNUM"}, true}};
  for (const auto& index : indexes) {
    const std::string file = std::string(index.name) + ".NTX";
    const std::string path = locate(file);
    if (path.empty() || !check.table_readable) continue;
    const size_t before = check.findings.size();
    check_index(path, file, table, index.keys, index.stale_always, check.findings);
    if (check.findings.size() > before) check.bad_indexes.push_back(path);
  }
  return check;
}

}  // namespace tool
