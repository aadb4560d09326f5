// import: tapes from CSV or JSON appended to the table, all or nothing.
//
// Every row is checked before anything is written; the preview lists the rows to add,
// those whose title or number the table already holds, the values written as look-alikes
// and every refused row. Nothing is written with a refused row, nor unconfirmed. The
// append itself is the table service's: written beside, synced, renamed, with a backup.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <set>

#include "tapes/tape_table.h"
#include "tool/commands.h"
#include "tool/import_rows.h"
#include "tool/records.h"
#include "tool/tool.h"

namespace tool {
namespace {

constexpr std::string_view kDeletedColumn = "DELETED";

struct ImportOptions {
  const Place* place = nullptr;
  std::string file;
  bool dry_run = false;
  bool yes = false;
  bool skip_duplicates = false;
};

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The field each column goes to (-1 for the deleted mark); throws on an unknown column.
std::vector<int> column_fields(const Table& table, const ImportFile& file,
                               const std::string& path) {
  std::vector<int> fields;
  std::set<int> seen;
  for (const std::string& column : file.columns) {
    const std::string name = upper(column);
    const int field = name == kDeletedColumn && table.field(name) < 0 ? -1 : table.field(name);
    if (field < 0 && name != kDeletedColumn)
      throw ToolError(kBadUsage,
                      path + ": unknown column \"" + column + "\": the table has no such field");
    if (!seen.insert(field).second)
      throw ToolError(kBadUsage, path + ": column \"" + column + "\" given twice");
    fields.push_back(field);
  }
  return fields;
}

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
  const double value = std::strtod(std::string(n.text).c_str(), nullptr);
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

void check_cell(const FieldSpec& spec, const Cell& cell, const CodePage& code_page,
                Checked& checked, std::string& bytes) {
  std::string why;
  bytes.clear();
  if (cell.kind == Cell::other || (cell.kind == Cell::boolean && spec.type != 'L')) {
    checked.refusals.push_back(spec.name + ": " + cell.text + " is no value for this field");
  } else if (is_numeric(spec)) {
    if (cell.kind == Cell::string || cell.kind == Cell::number) {
      if (!number_bytes(spec, cell.text, bytes, why))
        checked.refusals.push_back(spec.name + ": " + why);
    }
  } else if (cell.kind == Cell::number && spec.type == 'C') {
    bytes = cell.text;
  } else if (cell.kind == Cell::boolean) {
    bytes = cell.text == "true" ? "T" : "F";
  } else if (cell.kind == Cell::string || cell.kind == Cell::number) {
    CodePage::Encoded encoded = code_page.encode(cell.text);
    if (!encoded.error.empty()) {
      checked.refusals.push_back(spec.name + ": " + encoded.error);
    } else {
      if (encoded.transliterated)
        checked.look_alikes.push_back(spec.name + ": \"" + cell.text + "\" as \"" +
                                      code_page.decode(encoded.bytes) + "\"");
      bytes = std::move(encoded.bytes);
    }
  }
  if (bytes.size() > static_cast<size_t>(spec.width)) {
    checked.refusals.push_back(spec.name + ": " + std::to_string(bytes.size()) +
                               " characters, the field holds " + std::to_string(spec.width));
    return;
  }
  bytes.resize(static_cast<size_t>(spec.width), ' ');
}

Checked check_row(const Table& table, const std::vector<int>& fields, const ImportRow& row,
                  const CodePage& code_page) {
  Checked checked;
  checked.record.assign(table.record_length(), ' ');
  std::string bytes;
  size_t offset = 1;
  std::vector<size_t> offsets;
  for (int f = 0; f < table.field_count(); ++f) {
    offsets.push_back(offset);
    offset += static_cast<size_t>(table.field_spec(f).width);
  }
  for (size_t c = 0; c < fields.size(); ++c) {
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
    check_cell(spec, cell, code_page, checked, bytes);
    checked.record.replace(offsets[static_cast<size_t>(fields[c])], bytes.size(), bytes);
  }
  return checked;
}

// A short name for a row in the preview: its number and title.
std::string row_name(const Table& table, const std::string& record, const CodePage& code_page) {
  const auto part = [&](std::string_view name) {
    size_t offset = 1;
    for (int f = 0; f < table.field_count(); ++f) {
      const FieldSpec& spec = table.field_spec(f);
      if (spec.name == name)
        return trim(std::string_view(record).substr(offset, static_cast<size_t>(spec.width)));
      offset += static_cast<size_t>(spec.width);
    }
    return std::string_view();
  };
  return std::string(part("TNUM")) + " " + code_page.decode(part("TITLE"));
}

bool confirmed(long count) {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return false;
  std::printf("Add %ld tape%s to the table? [y/N] ", count, count == 1 ? "" : "s");
  std::fflush(stdout);
  std::string answer;
  std::getline(std::cin, answer);
  return answer == "y" || answer == "Y" || answer == "yes";
}

void run_import(const ImportOptions& options, int& status) {
  // The lock first: what is checked is what the append goes onto.
  Catalogue catalogue(*options.place, TableAccess::read_write);
  Table& table = catalogue.table();
  const ImportFile file = read_import_file(options.file);
  const std::vector<int> fields = column_fields(table, file, options.file);
  const CodePage code_page(table.language_driver());

  std::set<std::string_view> titles;
  std::set<double> numbers;
  const int title = table.field("TITLE");
  const int number = table.field("TNUM");
  for (long n = 1; n <= table.reccount(); ++n) {
    table.go_to(n);
    if (!trim(table.bytes(title)).empty()) titles.insert(table.bytes(title));
    if (table.number(number) > 0) numbers.insert(table.number(number));
  }

  std::string to_add, lines_add, lines_duplicate, lines_refused, lines_look_alike;
  long added = 0, duplicates = 0, refused = 0, look_alikes = 0;
  const size_t title_at = static_cast<size_t>(1 + [&] {
    int offset = 0;
    for (int f = 0; f < title; ++f) offset += table.field_spec(f).width;
    return offset;
  }());
  const size_t title_width = static_cast<size_t>(table.field_spec(title).width);
  Progress progress("check", static_cast<long>(file.rows.size()));
  long done = 0;
  for (const ImportRow& row : file.rows) {
    progress.step(++done);
    Checked checked = check_row(table, fields, row, code_page);
    const std::string at = "  line " + std::to_string(row.line);
    for (const std::string& why : checked.refusals) lines_refused += at + ", " + why + "\n";
    for (const std::string& what : checked.look_alikes) lines_look_alike += at + ", " + what + "\n";
    look_alikes += static_cast<long>(checked.look_alikes.size());
    if (!checked.refusals.empty()) {
      ++refused;
      continue;
    }
    const std::string_view new_title =
        std::string_view(checked.record).substr(title_at, title_width);
    std::string tnum_bytes;
    std::string why;
    double new_number = 0;
    for (size_t c = 0; c < fields.size(); ++c)
      if (fields[c] == number) new_number = std::strtod(row.cells[c].text.c_str(), nullptr);
    const bool same_title = !trim(new_title).empty() && titles.count(new_title) > 0;
    const bool same_number = new_number > 0 && numbers.count(new_number) > 0;
    const std::string name = row_name(table, checked.record, code_page);
    if (same_title || same_number) {
      ++duplicates;
      lines_duplicate += at + ": " + name + " (" +
                         (same_title && same_number ? "title and number"
                          : same_title              ? "title"
                                                    : "number") +
                         ")\n";
      if (options.skip_duplicates) continue;
    }
    ++added;
    lines_add += at + ": " + name + "\n";
    to_add += checked.record;
  }

  std::printf("To add: %ld\n%s", added, lines_add.c_str());
  std::printf("Title or number already in the table: %ld%s\n%s", duplicates,
              duplicates == 0           ? ""
              : options.skip_duplicates ? " (skipped)"
                                        : " (added too; --skip-duplicates leaves them out)",
              lines_duplicate.c_str());
  if (look_alikes > 0)
    std::printf("Written as look-alikes in code page %s: %ld\n%s",
                code_page.name().substr(2).c_str(), look_alikes, lines_look_alike.c_str());
  std::printf("Refused: %ld\n%s", refused, lines_refused.c_str());
  if (refused > 0) {
    std::printf("Nothing written: %ld row%s refused.\n", refused, refused == 1 ? "" : "s");
    status = kFindings;
    return;
  }
  if (options.dry_run || added == 0) {
    std::printf("Nothing written%s.\n", options.dry_run ? " (dry run)" : ": no tapes to add");
    status = kDone;
    return;
  }
  if (!options.yes && !confirmed(added)) {
    std::printf("Nothing written: not confirmed (--yes confirms).\n");
    status = kFindings;
    return;
  }
  if (!table.append_records(to_add)) catalogue.throw_if_failed();
  catalogue.throw_if_failed();
  std::printf("Added %ld tape%s to %s.\n", added, added == 1 ? "" : "s", table.path().c_str());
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
