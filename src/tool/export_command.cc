// export: every tape out of the table as CSV, JSON or one HTML page, in UTF-8.
#include <CLI/CLI.hpp>
#include <charconv>
#include <nlohmann/json.hpp>

#include "tool/commands.h"
#include "tool/csv.h"
#include "tool/output_file.h"
#include "tool/records.h"
#include "tool/tool.h"

namespace tool {
namespace {

constexpr std::string_view kDeletedColumn = "DELETED";

struct ExportOptions {
  const Place* place = nullptr;
  std::string format = "csv";
  std::string order = "record";
  std::string output;
  bool deleted = false;
};

void export_csv(Table& table, const std::vector<long>& records, const ExportOptions& options,
                Output& out) {
  const CodePage code_page(table.language_driver());
  std::string& line = out.buffer();
  for (int f = 0; f < table.field_count(); ++f) {
    if (f > 0) line += ',';
    append_csv_cell(line, table.field_spec(f).name);
  }
  if (options.deleted) line += ',' + std::string(kDeletedColumn);
  line += "\r\n";
  std::string cell;
  Progress progress("export", static_cast<long>(records.size()));
  long done = 0;
  for (long n : records) {
    table.go_to(n);
    for (int f = 0; f < table.field_count(); ++f) {
      if (f > 0) line += ',';
      cell.clear();
      field_text(table, f, code_page, cell);
      append_csv_cell(line, cell);
    }
    if (options.deleted) line += table.deleted() ? ",*" : ",";
    line += "\r\n";
    out.maybe_flush();
    progress.step(++done);
  }
}

nlohmann::json json_value(const Table& table, int field, const CodePage& code_page,
                          std::string& text) {
  const FieldSpec& spec = table.field_spec(field);
  if (is_numeric(spec)) {
    const StoredNumber n = stored_number(table.bytes(field));
    if (n.blank) return nullptr;
    if (n.valid) {
      const char* end = n.text.data() + n.text.size();
      const char* from = n.text.data() + (n.text.front() == '+' ? 1 : 0);
      long long whole = 0;
      if (auto r = std::from_chars(from, end, whole); r.ec == std::errc() && r.ptr == end)
        return whole;
      double value = 0;
      std::from_chars(from, end, value);
      return value;
    }
  }
  text.clear();
  field_text(table, field, code_page, text);
  return text;
}

void export_json(Table& table, const std::vector<long>& records, const ExportOptions& options,
                 Output& out) {
  const CodePage code_page(table.language_driver());
  std::string& buffer = out.buffer();
  buffer += '[';
  std::string text;
  Progress progress("export", static_cast<long>(records.size()));
  long done = 0;
  for (long n : records) {
    table.go_to(n);
    nlohmann::ordered_json tape = nlohmann::ordered_json::object();
    for (int f = 0; f < table.field_count(); ++f)
      tape[table.field_spec(f).name] = json_value(table, f, code_page, text);
    if (options.deleted) tape[std::string(kDeletedColumn)] = table.deleted();
    buffer += done == 0 ? "\n" : ",\n";
    buffer += tape.dump();
    out.maybe_flush();
    progress.step(++done);
  }
  buffer += "\n]\n";
}

void run_export(const ExportOptions& options) {
  Catalogue catalogue(*options.place, TableAccess::read_only);
  Table& table = catalogue.table();
  if (options.deleted && table.field(kDeletedColumn) >= 0)
    throw ToolError(kBadUsage,
                    "the table has a field DELETED of its own: --deleted cannot add one");
  const Order order = options.order == "title"    ? Order::title
                      : options.order == "number" ? Order::number
                                                  : Order::record;
  const std::vector<long> records = record_order(table, order, options.deleted);
  Output out(options.output, table.path());
  if (options.format == "json")
    export_json(table, records, options, out);
  else if (options.format == "html")
    export_html(table, records, out);
  else
    export_csv(table, records, options, out);
  catalogue.throw_if_failed();
  out.finish();
}

}  // namespace

void add_export_command(CLI::App& app, Place& place, int& status) {
  auto options = std::make_shared<ExportOptions>();
  options->place = &place;
  CLI::App* command = app.add_subcommand("export", "write every tape out as CSV, JSON or HTML");
  add_place_options(*command, place);
  command->add_option("--format", options->format, "csv (default), json or html")
      ->check(CLI::IsMember({"csv", "json", "html"}));
  command->add_option("--order", options->order, "record (default), title or number")
      ->check(CLI::IsMember({"record", "title", "number"}));
  command->add_option("-o,--output", options->output,
                      "the file to write (default: standard output)");
  command->add_flag("--deleted", options->deleted,
                    "take the records marked deleted too, with a column DELETED");
  command->callback([options, &status] {
    run_export(*options);
    status = kDone;
  });
}

}  // namespace tool
