// import: tapes from CSV or JSON appended to the table, all or nothing.
//
// Every row is checked before anything is written; the preview lists the rows to add,
// those whose title or number the table already holds, the values written as look-alikes
// and every refused row. Nothing is written with a refused row, nor unconfirmed. The
// append itself is the table service's: written beside, synced, renamed, with a backup.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>

#include "common/basics.h"
#include "layout/tape_layout.h"
#include "services/dos/file_system.h"
#include "tool/commands.h"
#include "tool/import_rows.h"
#include "tool/output_file.h"
#include "tool/record_spool.h"
#include "tool/records.h"
#include "tool/tool.h"

namespace tool {
namespace {

struct ImportOptions {
  const Place* place = nullptr;
  std::string file;
  bool dry_run = false;
  bool yes = false;
  bool skip_duplicates = false;
};

// The field of each column as it comes (-1 for the deleted mark); throws on an unknown
// column or one given twice.
class Columns {
 public:
  Columns(const Table& table, const std::string& path) : table_(table), path_(path) {}
  void add(const std::string& column) {
    const std::string name = ascii_upper(column);
    const int field = name == kDeletedColumn && table_.field(name) < 0 ? -1 : table_.field(name);
    if (field < 0 && name != kDeletedColumn)
      throw ToolError(kBadUsage,
                      path_ + ": unknown column \"" + column + "\": the table has no such field");
    for (int seen : fields_)
      if (seen == field)
        throw ToolError(kBadUsage, path_ + ": column \"" + column + "\" given twice");
    fields_.push_back(field);
  }
  const std::vector<int>& fields() const { return fields_; }

 private:
  const Table& table_;
  const std::string& path_;
  std::vector<int> fields_;
};

struct Checked {
  std::string record;  // the whole record, flag byte first
  std::vector<std::string> refusals;
  std::vector<std::string> look_alikes;
};

// A number as the field stores it: right-aligned with the field's decimals.
bool number_bytes(const FieldSpec& spec, std::string_view text, std::string& out,
                  std::string& why) {
  const StoredNumber n = stored_number(text);
  if (n.blank) {
    out.assign(static_cast<size_t>(spec.width), ' ');
    return true;
  }
  if (!n.valid) {
    why = "\"" + std::string(text) + "\" is not a number";
    return false;
  }
  // A whole number of a few digits, as most are, is written without going through a
  // double: the same bytes "%*.*f" gives.
  const std::string_view digits = n.text;
  if (!digits.empty() && digits.size() <= 15 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const size_t lead = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    const size_t length =
        digits.size() - lead + (spec.decimals > 0 ? static_cast<size_t>(spec.decimals) + 1 : 0);
    if (length <= static_cast<size_t>(spec.width)) {
      out.assign(static_cast<size_t>(spec.width) - length, ' ');
      out.append(digits.substr(lead));
      if (spec.decimals > 0) {
        out += '.';
        out.append(static_cast<size_t>(spec.decimals), '0');
      }
      return true;
    }
  }
  // A negative zero is zero, however it is written ("-0", "-0.0", JSON's -0 read as 0).
  const double value = std::strtod(std::string(n.text).c_str(), nullptr) + 0.0;
  if (spec.decimals == 0 && value != std::floor(value)) {
    why = "\"" + std::string(text) + "\" is not a whole number";
    return false;
  }
  char buffer[64];
  const int length =
      std::snprintf(buffer, sizeof buffer, "%*.*f", spec.width, spec.decimals, value);
  if (length < 0 || length > spec.width || !std::isfinite(value)) {
    why = "\"" + std::string(text) + "\" does not fit in " + std::to_string(spec.width) +
          " characters";
    return false;
  }
  out.assign(buffer, static_cast<size_t>(length));
  return true;
}

// The scratch a row's cells are checked in, kept from one row to the next.
struct CellScratch {
  std::string bytes;
  TextCodec::Encoded encoded;
  std::string why;
};

// Checks a cell and writes its bytes at `field` (which holds blanks); a refusal leaves
// the field as it is.
void check_cell(const FieldSpec& spec, const Cell& cell, const TextCodec& code_page,
                Checked& checked, CellScratch& scratch, char* field) {
  std::string_view bytes;
  if (cell.kind == Cell::other || (cell.kind == Cell::boolean && spec.type != 'L')) {
    checked.refusals.push_back(spec.name + ": " + cell.text + " is no value for this field");
  } else if (is_numeric(spec)) {
    if (cell.kind == Cell::string || cell.kind == Cell::number) {
      if (!number_bytes(spec, cell.text, scratch.bytes, scratch.why))
        checked.refusals.push_back(spec.name + ": " + scratch.why);
      else
        bytes = scratch.bytes;
    }
  } else if (cell.kind == Cell::number && spec.type == 'C') {
    bytes = cell.text;
  } else if (cell.kind == Cell::boolean) {
    bytes = cell.text == "true" ? "T" : "F";
  } else if (cell.kind == Cell::string || cell.kind == Cell::number) {
    TextCodec::Encoded& encoded = scratch.encoded;
    code_page.encode(cell.text, encoded);
    if (!encoded.error.empty()) {
      checked.refusals.push_back(spec.name + ": " + encoded.error);
    } else {
      if (encoded.transliterated)
        checked.look_alikes.push_back(spec.name + ": \"" + cell.text + "\" as \"" +
                                      code_page.decode(encoded.bytes) + "\"");
      bytes = encoded.bytes;
    }
  }
  if (bytes.size() > static_cast<size_t>(spec.width)) {
    checked.refusals.push_back(spec.name + ": " + std::to_string(bytes.size()) +
                               " characters, the field holds " + std::to_string(spec.width));
    return;
  }
  std::copy(bytes.begin(), bytes.end(), field);
}

// Where each field starts within a record.
std::vector<size_t> field_offsets(const Table& table) {
  std::vector<size_t> offsets;
  size_t offset = 1;
  for (int f = 0; f < table.field_count(); ++f) {
    offsets.push_back(offset);
    offset += static_cast<size_t>(table.field_spec(f).width);
  }
  return offsets;
}

void check_row(const Table& table, const std::vector<size_t>& offsets,
               const std::vector<int>& fields, const ImportRow& row, const TextCodec& code_page,
               Checked& checked, CellScratch& scratch) {
  checked.record.assign(table.record_length(), ' ');
  checked.refusals.clear();
  checked.look_alikes.clear();
  for (size_t c = 0; c < fields.size() && c < row.cells.size(); ++c) {
    const Cell& cell = row.cells[c];
    if (fields[c] < 0) {
      const bool marked = (cell.kind == Cell::boolean && cell.text == "true") ||
                          (cell.kind == Cell::string && cell.text == "*");
      const bool live = cell.kind == Cell::missing || cell.kind == Cell::null ||
                        (cell.kind == Cell::boolean && cell.text == "false") ||
                        (cell.kind == Cell::string && cell.text.empty());
      if (!marked && !live)
        checked.refusals.push_back("DELETED: \"" + cell.text + "\" is neither \"*\" nor empty");
      checked.record[0] = marked ? '*' : ' ';
      continue;
    }
    const FieldSpec& spec = table.field_spec(fields[c]);
    check_cell(spec, cell, code_page, checked, scratch,
               checked.record.data() + offsets[static_cast<size_t>(fields[c])]);
  }
}

bool confirmed(long count, Output& out) {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return false;
  out.print("Add %ld tape%s to the table? [y/N] ", count, count == 1 ? "" : "s");
  out.flush();
  std::string answer;
  std::getline(std::cin, answer);
  return answer == "y" || answer == "Y" || answer == "yes";
}

// The titles and numbers the table holds, sorted, to tell rows already in it.
struct Known {
  std::vector<std::string_view> titles;
  std::vector<double> numbers;
  bool title(std::string_view t) const {
    return !trim(t).empty() && std::binary_search(titles.begin(), titles.end(), t);
  }
  bool number(double n) const {
    return n > 0 && std::binary_search(numbers.begin(), numbers.end(), n);
  }
};

Known known_tapes(Table& table) {
  Known known;
  const int title = table.field("TITLE"), number = table.field("TNUM");
  for (long n = 1; n <= table.reccount(); ++n) {
    table.go_to(n);
    if (!trim(table.bytes(title)).empty()) known.titles.push_back(table.bytes(title));
    if (table.number(number) > 0) known.numbers.push_back(table.number(number));
  }
  std::sort(known.titles.begin(), known.titles.end());
  std::sort(known.numbers.begin(), known.numbers.end());
  return known;
}

// Goes through the rows once: `take` gets each row's verdict and its record.
enum class Verdict { add, duplicate, refused };

class RowChecker {
 public:
  RowChecker(Table& table, const ImportOptions& options)
      : table_(table),
        options_(options),
        code_page_(table.language_driver()),
        offsets_(field_offsets(table)),
        known_(known_tapes(table)),
        title_(table.field("TITLE")),
        number_(table.field("TNUM")) {}

  const TextCodec& code_page() const { return code_page_; }

  void read(
      const ImportFile& file,
      const std::function<void(const ImportRow&, Verdict, const Checked&, const char*)>& take) {
    Columns columns(table_, options_.file);
    file.read([&](const std::string& name) { columns.add(name); },
              [&](const ImportRow& row) {
                check_row(table_, offsets_, columns.fields(), row, code_page_, checked_, scratch_);
                if (!checked_.refusals.empty()) return take(row, Verdict::refused, checked_, "");
                const std::string_view record = checked_.record;
                const FieldSpec& t = table_.field_spec(title_);
                const FieldSpec& n = table_.field_spec(number_);
                const bool same_title = known_.title(record.substr(
                    offsets_[static_cast<size_t>(title_)], static_cast<size_t>(t.width)));
                const std::string_view digits = trim(record.substr(
                    offsets_[static_cast<size_t>(number_)], static_cast<size_t>(n.width)));
                double number = 0;  // stays 0 for a blank field
                std::from_chars(digits.data(), digits.data() + digits.size(), number);
                const bool same_number = known_.number(number);
                if (!same_title && !same_number) return take(row, Verdict::add, checked_, "");
                take(row, Verdict::duplicate, checked_,
                     same_title && same_number ? "title and number"
                     : same_title              ? "title"
                                               : "number");
              });
  }

  // Appends a short name for a row in the preview: its number and title.
  void name(const std::string& record, std::string& out) const {
    const auto part = [&](int field) {
      return trim(
          std::string_view(record).substr(offsets_[static_cast<size_t>(field)],
                                          static_cast<size_t>(table_.field_spec(field).width)));
    };
    out += visible(part(number_));
    out += ' ';
    out += visible(code_page_.decode(part(title_)));
  }

 private:
  Table& table_;
  const ImportOptions& options_;
  TextCodec code_page_;
  std::vector<size_t> offsets_;
  Known known_;
  int title_, number_;
  Checked checked_;
  CellScratch scratch_;
};

void run_import(const ImportOptions& options, int& status) {
  // The lock first: what is checked is what the append goes onto.
  Catalogue catalogue(*options.place, UseMode::plain);
  Table& table = catalogue.table();
  // The lock is ours: what a write of ours that was cut short left beside the table goes.
  remove_leftovers(catalogue.dos().file_system(), catalogue.folder());
  const ImportFile file(options.file);
  RowChecker checker(table, options);
  const TextCodec& code_page = checker.code_page();

  // The preview, a line per row as it is checked, then the counts.
  long added = 0, duplicates = 0, refused = 0, look_alikes = 0, rows = 0;
  RecordSpool spool(table.path());  // the records to add, once every row is checked
  Progress progress("rows checked", 0);
  Output preview;
  std::string& out = preview.buffer();
  std::string at;  // "line N", for the row in hand
  checker.read(
      file, [&](const ImportRow& row, Verdict verdict, const Checked& checked, const char* same) {
        progress.step(++rows);
        at.assign("line ");
        at += std::to_string(row.line);
        const auto line = [&](const char* what) {
          out += at;
          out += what;
        };
        for (const std::string& what : checked.look_alikes) {
          line(", look-alike: ");
          out += visible(what);
          out += '\n';
        }
        look_alikes += static_cast<long>(checked.look_alikes.size());
        switch (verdict) {
          case Verdict::refused:
            ++refused;
            for (const std::string& why : checked.refusals) {
              line(", refused: ");
              out += visible(why);
              out += '\n';
            }
            break;
          case Verdict::duplicate:
            ++duplicates;
            line(", already in the table (");
            out += same;
            out += "): ";
            checker.name(checked.record, out);
            out += options.skip_duplicates ? ", skipped\n" : "\n";
            if (!options.skip_duplicates) {
              ++added;
              spool.add(checked.record);
            }
            break;
          case Verdict::add:
            ++added;
            spool.add(checked.record);
            line(", to add: ");
            checker.name(checked.record, out);
            out += '\n';
            break;
        }
        preview.maybe_flush();
      });
  out += "Rows: " + std::to_string(rows) + "; to add: " + std::to_string(added) +
         "; title or number already in the table: " + std::to_string(duplicates) +
         (duplicates == 0           ? ""
          : options.skip_duplicates ? " (skipped)"
                                    : " (added too; --skip-duplicates leaves them out)") +
         "; look-alikes in code page " + code_page.number() + ": " + std::to_string(look_alikes) +
         "; refused: " + std::to_string(refused) + ".\n";
  if (refused > 0) {
    out += "Nothing written: " + std::to_string(refused) + (refused == 1 ? " row" : " rows") +
           " refused.\n";
    preview.finish();
    status = kFindings;
    return;
  }
  if (options.dry_run || added == 0) {
    out += std::string("Nothing written") + (options.dry_run ? " (dry run)" : ": no tapes to add") +
           ".\n";
    preview.finish();
    status = kDone;
    return;
  }
  preview.finish();
  if (!options.yes && !confirmed(added, preview)) {
    preview.line("Nothing written: not confirmed (--yes confirms).");
    preview.finish();
    status = kFindings;
    return;
  }

  // The rows again, checked as before, their records written in pieces as they come.
  const bool appended =
      table.append_records(added, [&](const RecordWriter& write) { return spool.replay(write); });
  catalogue.throw_if_failed();
  if (!appended) throw ToolError(kBadUsage, table.path() + ": nothing written");
  preview.print("Added %ld tape%s to %s.\n", added, added == 1 ? "" : "s", table.path().c_str());
  preview.finish();
  status = kDone;
}

}  // namespace

void add_import_command(CLI::App& app, Place& place, int& status) {
  auto options = std::make_shared<ImportOptions>();
  options->place = &place;
  CLI::App* command = app.add_subcommand("import", "add tapes from a CSV or JSON file");
  add_place_options(*command, place);
  command->add_option("FILE", options->file, "the CSV or JSON file")->required();
  command->add_flag("--dry-run", options->dry_run, "check and preview only; write nothing");
  command->add_flag("-y,--yes", options->yes, "add without asking");
  command->add_flag("--skip-duplicates", options->skip_duplicates,
                    "leave out the rows whose title or number the table already holds");
  command->callback([options, &status] { run_import(*options, status); });
}

}  // namespace tool
