// import: tapes from CSV, JSON or a workbook (.xlsx) appended to the table, all or nothing.
//
// Every row is checked before the table changes; the preview lists the rows to add,
// those whose title or number the table already holds, the values written as look-alikes
// and every refused row. Nothing is written with a refused row, nor unconfirmed. The
// append itself is the table service's: the records written beside the table as the rows
// are checked, synced and renamed over it once confirmed, with a backup.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "common/basics.h"
#include "layout/tape_layout.h"
#include "services/dos/file_system.h"
#include "tool/commands/commands.h"
#include "tool/shared/backup_list.h"
#include "tool/shared/import_rows.h"
#include "tool/shared/output_file.h"
#include "tool/shared/record_spool.h"
#include "tool/shared/records.h"
#include "tool/shared/row_check.h"
#include "tool/shared/table_check.h"
#include "tool/shared/table_proof.h"
#include "tool/shared/tool.h"

namespace tool {
namespace {

struct ImportOptions {
  const Place* place = nullptr;
  std::string file;
  std::string delimiter;
  std::string songs;
  bool dry_run = false;
  bool yes = false;
  bool skip_duplicates = false;
  bool all = false;  // every row in the preview
};

// The preview's lines of each kind: the first hundred listed, the rest counted (a million
// rows would be a million lines no one reads), unless --all.
constexpr long kListed = 100;
enum Kind : size_t { kToAdd, kDuplicate, kLookAlike, kRefused, kNoValue, kKinds };

class Listing {
 public:
  explicit Listing(bool all) : all_(all) {}
  // Counts one of a kind; whether it is listed.
  bool listed(Kind kind) { return ++counts_[kind] <= kListed || all_; }
  // A line for each kind that had more than were listed.
  void finish(std::string& out) const {
    static constexpr const char* kWords[kKinds] = {
        "rows to add", "rows whose title or number the table already holds", "look-alikes",
        "refused rows", "rows with no value, passed over"};
    for (size_t k = 0; k < kKinds; ++k)
      if (!all_ && counts_[k] > kListed)
        out += "and " + grouped(static_cast<uint64_t>(counts_[k] - kListed)) + " more " +
               kWords[k] + " (--all lists every row)\n";
  }

 private:
  bool all_;
  long counts_[kKinds] = {};
};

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

// The table of `place` as it stands before it is read, into `proof` (left empty when it
// cannot be opened: the table service then says why).
void take_proof(const Place& place, std::optional<TableProof>& proof) {
  const Dos dos = place_settings(place);
  try {
    proof.emplace(dos.file_system(), table_path(place_folder(place, dos)));
  } catch (const ToolError&) {
  }
}

// Goes through the rows once: `take` gets each row's verdict and its record.
enum class Verdict { add, duplicate, refused, no_value };

class RowChecker {
 public:
  RowChecker(Table& table, const ImportFile& file, const ImportOptions& options)
      : table_(table),
        check_(table, file.name(), options.songs),
        known_(known_tapes(table)),
        title_(table.field("TITLE")),
        number_(table.field("TNUM")) {}

  const TextCodec& code_page() const { return check_.code_page(); }

  void read(
      ImportFile& file,
      const std::function<void(const ImportRow&, Verdict, const Checked&, const char*)>& take) {
    file.read([&](const std::string& name, Position at) { return check_.column(name, at); },
              [&](const ImportRow& row) {
                check_.check(row, checked_);
                if (!checked_.refusals.empty()) return take(row, Verdict::refused, checked_, "");
                if (checked_.no_value) return take(row, Verdict::no_value, checked_, "");
                const std::string_view record = checked_.record;
                const FieldSpec& t = table_.field_spec(title_);
                const FieldSpec& n = table_.field_spec(number_);
                const bool same_title = known_.title(
                    record.substr(check_.offset(title_), static_cast<size_t>(t.width)));
                const std::string_view digits =
                    trim(record.substr(check_.offset(number_), static_cast<size_t>(n.width)));
                double number = 0;  // stays 0 for a blank field
                std::from_chars(digits.data(), digits.data() + digits.size(), number);
                const bool same_number = known_.number(number);
                if (!same_title && !same_number) return take(row, Verdict::add, checked_, "");
                take(row, Verdict::duplicate, checked_,
                     same_title && same_number ? "title and number"
                     : same_title              ? "title"
                                               : "number");
              });
    check_.finish();
  }

  // Appends a short name for a row in the preview: its number and title, and a word for a
  // row without a number (blank or 0), which the program takes as no tape at all.
  void name(const std::string& record, std::string& out) const {
    const auto part = [&](int field) {
      return trim(std::string_view(record).substr(
          check_.offset(field), static_cast<size_t>(table_.field_spec(field).width)));
    };
    const std::string_view number = part(number_);
    out += visible(number);
    out += ' ';
    out += visible(check_.code_page().decode(part(title_)));
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    if (value == 0) out += " (no number: tape 0, which the program takes as no tape)";
  }

 private:
  Table& table_;
  RowCheck check_;
  Known known_;
  int title_, number_;
  Checked checked_;
};

// The delimiter --delimiter names: one character, or "tab"; 0 for none given.
char delimiter_of(const std::string& option) {
  if (option.empty()) return 0;
  if (option == "tab" || option == "\\t") return '\t';
  if (option.size() != 1 || option[0] == '"' || option[0] == '\r' || option[0] == '\n')
    throw ToolError(kBadUsage,
                    "--delimiter " + option + ": one character (\",\" \";\" \"|\") or \"tab\"");
  return option[0];
}

void run_import(const ImportOptions& options, int& status) {
  const char delimiter = delimiter_of(options.delimiter);
  // A dry run only reads, as export does, so it works while the program has the table.
  // Otherwise the lock first: what is checked is what the append goes onto. Programs that
  // take no lock may still write meanwhile: the table as it stood before it was read is
  // proven again just before the rename.
  std::optional<TableProof> proof;
  if (!options.dry_run) take_proof(*options.place, proof);
  Catalogue catalogue(*options.place, options.dry_run ? UseMode::read_shared : UseMode::plain);
  Table& table = catalogue.table();
  if (!options.dry_run && !proof) refuse_changed(table.path());
  // The lock is ours: what a write of ours that was cut short left beside the table goes.
  if (!options.dry_run) remove_leftovers(catalogue.dos().file_system(), catalogue.folder());
  ImportFile file(options.file, delimiter);
  RowChecker checker(table, file, options);
  const TextCodec& code_page = checker.code_page();

  // The preview, a line per row as it is checked, then the counts.
  long added = 0, duplicates = 0, refused = 0, look_alikes = 0, rows = 0, passed_over = 0;
  // The records to add go straight into the new table beside the old one; it takes the
  // old one's place only once every row is checked and the append confirmed.
  std::unique_ptr<TableAppend> append;
  if (!options.dry_run) {
    append = table.begin_append();
    catalogue.throw_if_failed();
    if (!append) throw ToolError(kBadUsage, table.path() + ": nothing written");
  }
  RecordSpool spool(append.get());
  Progress progress("rows checked", 0);
  Listing listing(options.all);
  Output preview;
  std::string& out = preview.buffer();
  const std::string shown_name = visible(file.name());
  checker.read(
      file, [&](const ImportRow& row, Verdict verdict, const Checked& checked, const char* same) {
        progress.step(++rows);
        // "FILE:LINE:COLUMN: what", the form of every line about a row.
        const auto line = [&](Position at, const char* what) {
          out += shown_name;
          out += ':';
          out += std::to_string(at.line);
          out += ':';
          out += column_text(at);
          out += ": ";
          out += what;
        };
        for (const Note& note : checked.look_alikes) {
          if (!listing.listed(kLookAlike)) continue;
          line(note.at, "look-alike: ");
          out += visible(note.what);
          out += '\n';
        }
        look_alikes += static_cast<long>(checked.look_alikes.size());
        switch (verdict) {
          case Verdict::refused:
            ++refused;
            if (!listing.listed(kRefused)) break;
            for (const Note& note : checked.refusals) {
              line(note.at, "refused: ");
              out += visible(note.what);
              out += '\n';
            }
            break;
          case Verdict::duplicate:
            ++duplicates;
            if (!options.skip_duplicates) {
              ++added;
              spool.add(checked.record);
            }
            if (!listing.listed(kDuplicate)) break;
            line(row.at, "already in the table (");
            out += same;
            out += "): ";
            checker.name(checked.record, out);
            out += options.skip_duplicates ? ", skipped\n" : "\n";
            break;
          case Verdict::no_value:
            ++passed_over;
            if (listing.listed(kNoValue)) line(row.at, "no value: passed over\n");
            break;
          case Verdict::add:
            ++added;
            spool.add(checked.record);
            if (!listing.listed(kToAdd)) break;
            line(row.at, "to add: ");
            checker.name(checked.record, out);
            out += '\n';
            break;
        }
        preview.maybe_flush();
      });
  spool.finish();
  listing.finish(out);
  out += "Rows: " + std::to_string(rows) + "; to add: " + std::to_string(added) +
         (passed_over == 0 ? "" : "; passed over, with no value: " + std::to_string(passed_over)) +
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
  preview.before_change();
  if (!options.yes && !answered_yes(preview,
                                    "Add " + std::to_string(added) + " tape" +
                                        (added == 1 ? "" : "s") + " to the table? [y/N] ",
                                    false)) {
    preview.line("Nothing written: not confirmed (--yes confirms).");
    preview.finish();
    status = kFindings;
    return;
  }

  // Every record is written beside the table; what it held before it was read is proven
  // again just before the rename.
  bool proven = true;
  const bool appended = table.commit_append(*append, [&] {
    try {
      proof->check();
    } catch (const ToolError&) {
      proven = false;
    }
    return proven;
  });
  if (!proven) proof->refuse();
  catalogue.throw_if_failed();
  if (!appended) throw ToolError(kBadUsage, table.path() + ": nothing written");
  // The index files are brought in step with the tapes added, as edit and delete do.
  refresh_indexes(catalogue.dos().file_system(), catalogue.folder(), table.path(), preview);
  preview.print("Added %ld tape%s to %s.\n", added, added == 1 ? "" : "s", table.path().c_str());
  preview.finish_after_change();
  status = kDone;
}

}  // namespace

void add_import_command(CLI::App& app, Place& place, int& status) {
  auto options = std::make_shared<ImportOptions>();
  options->place = &place;
  CLI::App* command = app.add_subcommand("import", "add tapes from a CSV, JSON or .xlsx file");
  add_place_options(*command, place);
  command
      ->add_option("FILE", options->file,
                   "the CSV, JSON or .xlsx file (its first sheet); - for standard input")
      ->required();
  command->add_option("--delimiter", options->delimiter,
                      "what separates a CSV file's cells: one character, or tab (default: the "
                      "one of comma, semicolon and tab the header holds most of)");
  command->add_option("--songs", options->songs,
                      "the column whose cells hold a tape's songs, a line or a semicolon apart: "
                      "side one, then side two");
  command->add_flag("--dry-run", options->dry_run, "check and preview only; write nothing");
  command->add_flag("-y,--yes", options->yes, "add without asking");
  command->add_flag("--skip-duplicates", options->skip_duplicates,
                    "leave out the rows whose title or number the table already holds");
  command->add_flag("--all", options->all,
                    "list every row in the preview (by default the first hundred of each kind, "
                    "the rest counted)");
  command->callback([options, &status] { run_import(*options, status); });
}

}  // namespace tool
