// export: every tape out of the table as CSV, JSON or one HTML page, in UTF-8, or as a
// spreadsheet's workbook.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "tool/commands/commands.h"
#include "tool/shared/column_names.h"
#include "tool/shared/csv.h"
#include "tool/shared/export_html.h"
#include "tool/shared/json_text.h"
#include "tool/shared/output_file.h"
#include "tool/shared/records.h"
#include "tool/shared/tool.h"
#include "tool/shared/xlsx_writer.h"

namespace tool {
namespace {

struct ExportOptions {
  const Place* place = nullptr;
  std::string format = "csv";
  std::string order = "record";
  std::string output;
  bool deleted = false;
  std::string names = "fields";
};

// A column's name as the file gives it.
std::string column_name(const Table& table, int field, const ExportOptions& options) {
  const std::string& name = table.field_spec(field).name;
  return options.names == "readable" ? readable_name(name) : name;
}

void export_csv(Table& table, const std::vector<long>& records, const ExportOptions& options,
                Output& out) {
  const TextCodec code_page(table.language_driver());
  std::string& line = out.buffer();
  const int fields = table.field_count();
  for (int f = 0; f < fields; ++f) {
    if (f > 0) line += ',';
    append_csv_cell(line, column_name(table, f, options));
  }
  if (options.deleted) line += ',' + std::string(kDeletedColumn);
  line += "\r\n";
  write_in_blocks(
      records, "export",
      [&](long n, std::string& block) {
        thread_local std::string cell;
        for (int f = 0; f < fields; ++f) {
          if (f > 0) block += ',';
          cell.clear();
          field_text_of(table, n, f, code_page, cell);
          append_csv_cell(block, cell);
        }
        if (options.deleted) block += table.deleted_at(n) ? ",*" : ",";
        block += "\r\n";
      },
      [&](std::string_view block) { out.write(block); });
}

void export_json(Table& table, const std::vector<long>& records, const ExportOptions& options,
                 Output& out) {
  const TextCodec code_page(table.language_driver());
  const int fields = table.field_count();
  std::vector<std::string> keys;  // "\"NAME\":" of each field
  for (int f = 0; f < fields; ++f) {
    std::string key;
    append_json_string(key, column_name(table, f, options));
    keys.push_back(key + ":");
  }
  const long first = records.empty() ? 0 : records.front();
  out.buffer() += '[';
  write_in_blocks(
      records, "export",
      [&](long n, std::string& block) {
        thread_local std::string text;
        block += n == first ? "\n{" : ",\n{";
        for (int f = 0; f < fields; ++f) {
          if (f > 0) block += ',';
          block += keys[static_cast<size_t>(f)];
          append_json_field(block, table, n, f, code_page, text);
        }
        if (options.deleted)
          block += table.deleted_at(n) ? ",\"DELETED\":true" : ",\"DELETED\":false";
        block += '}';
      },
      [&](std::string_view block) { out.write(block); });
  out.buffer() += "\n]\n";
}

void run_export(const ExportOptions& options) {
  Catalogue catalogue(*options.place, UseMode::read_shared);
  Table& table = catalogue.table();
  if (options.deleted && table.field(kDeletedColumn) >= 0)
    throw ToolError(kBadUsage,
                    "the table has a field DELETED of its own: --deleted cannot add one");
  const Order order = options.order == "title"    ? Order::title
                      : options.order == "number" ? Order::number
                                                  : Order::record;
  // A workbook is no text: a terminal is not where it goes.
  if (options.format == "xlsx" && (options.output.empty() || options.output == "-") &&
      isatty(STDOUT_FILENO) != 0)
    throw ToolError(kBadUsage,
                    "export --format xlsx: standard output is a terminal; name a file with -o");
  const std::vector<long> records = record_order(table, order, options.deleted);
  Output out(options.output, table.path());
  if (options.format == "json") {
    export_json(table, records, options, out);
  } else if (options.format == "html") {
    export_html(table, records, out);
  } else if (options.format == "xlsx") {
    std::vector<std::string> names;
    for (int f = 0; f < table.field_count(); ++f) names.push_back(column_name(table, f, options));
    if (options.deleted) names.emplace_back(kDeletedColumn);
    export_xlsx(table, records, names, options.deleted, out);
  } else {
    export_csv(table, records, options, out);
  }
  catalogue.throw_if_failed();
  out.finish();
}

}  // namespace

void add_export_command(CLI::App& app, Place& place, int& status) {
  auto options = std::make_shared<ExportOptions>();
  options->place = &place;
  CLI::App* command =
      app.add_subcommand("export", "write every tape out as CSV, JSON, HTML or a spreadsheet");
  add_place_options(*command, place);
  command
      ->add_option("--format", options->format,
                   "csv (default), json, html or xlsx (a spreadsheet's workbook, its text "
                   "cells kept as text)")
      ->check(CLI::IsMember({"csv", "json", "html", "xlsx"}));
  command->add_option("--order", options->order, "record (default), title or number")
      ->check(CLI::IsMember({"record", "title", "number"}));
  command->add_option("-o,--output", options->output,
                      "the file to write (default: standard output)");
  command
      ->add_option("--names", options->names,
                   "the columns' names: fields (default: TNUM, STAR, SS11 ...) or readable "
                   "(Number, Artist, Side 1 Song 1 ...); CSV, JSON and xlsx")
      ->check(CLI::IsMember({"fields", "readable"}));
  command->add_flag("--deleted", options->deleted,
                    "take the records marked deleted too, with a column DELETED");
  command->callback([options, &status] {
    run_export(*options);
    status = kDone;
  });
}

}  // namespace tool
