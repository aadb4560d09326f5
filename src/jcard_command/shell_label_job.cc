#include "jcard_command/shell_label_job.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "jcard/label_document.h"
#include "jcard/label_sheets.h"
#include "jcard_command/document_file.h"
#include "jcard_command/document_place.h"
#include "jcard_command/tape_range.h"
#include "tool/shared/output_file.h"

namespace jcard_job {
namespace {

using tool::ToolError;

// "X,Y": two finite numbers of millimetres, each within the bound.
std::optional<std::pair<double, double>> offset_of(const std::string& text) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  auto number = [](const std::string& part) -> std::optional<double> {
    const char* begin = part.c_str();
    while (*begin == ' ') ++begin;
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin) return std::nullopt;
    while (*end == ' ') ++end;
    if (*end != '\0' || !std::isfinite(value) || std::fabs(value) > most_offset_mm)
      return std::nullopt;
    return value;
  };
  const auto x = number(text.substr(0, comma)), y = number(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return std::make_pair(*x, *y);
}

std::string names_of_sheets() {
  const std::vector<std::string> names = jcard::label_sheet_names();
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return out;
}

}  // namespace

int run_shell_labels(const LabelOptions& options, FileSystem& fs) {
  if (options.order != "number" && options.order != "title")
    throw ToolError(tool::kBadUsage,
                    "--order takes number or title, not \"" + tool::visible(options.order) + "\"");
  if (options.printer && !options.output.empty())
    throw ToolError(tool::kBadUsage, "give either -o or --printer");
  const Dos settings = tool::place_settings(options.place);
  const bool letter = settings.paper() == Paper::letter;
  jcard::LabelSheet sheet;
  const std::string sheet_name =
      options.sheet.empty() ? (letter ? "letter-12" : "a4-12") : options.sheet;
  if (!jcard::find_label_sheet(sheet_name, letter, sheet))
    throw ToolError(tool::kBadUsage, "--sheet takes " + names_of_sheets() + ", not \"" +
                                         tool::visible(options.sheet) + "\"");
  const size_t per_sheet = jcard::sheet_labels(sheet).size();
  if (options.start < 1 || static_cast<size_t>(options.start) > per_sheet)
    throw ToolError(tool::kBadUsage, "--start takes a label of the sheet, 1 to " +
                                         std::to_string(per_sheet) + ", not " +
                                         std::to_string(options.start));
  std::pair<double, double> offset{0, 0};
  const char* setting = std::getenv("SPOOL_LABEL_OFFSET");
  const std::string takes = "two numbers of millimetres, X,Y (right and down, each at most " +
                            std::to_string(static_cast<int>(most_offset_mm)) + " either way)";
  if (!options.offset.empty()) {
    const auto given = offset_of(options.offset);
    if (!given)
      throw ToolError(tool::kBadUsage, "--offset takes " + takes + ", not \"" +
                                           tool::visible(options.offset) + "\"");
    offset = *given;
  } else if (setting != nullptr && *setting != '\0') {
    const auto given = offset_of(setting);
    if (!given)
      throw ToolError(tool::kBadUsage, "SPOOL_LABEL_OFFSET is \"" + tool::visible(setting) +
                                           "\": it takes " + takes);
    offset = *given;
  }
  need_font();
  tool::Catalogue catalogue(options.place, UseMode::read_shared);
  const TapeRange tapes(catalogue, options.order, options.from, options.to, "shell-labels");
  if (tapes.empty()) {
    std::fprintf(stderr,
                 "spoolchronicle-tool shell-labels: no tapes numbered %ld to %ld: no document "
                 "written\n",
                 options.from, options.to);
    return tool::kDone;
  }
  // The document's name is said once it is in place.
  tool::Output report;
  report.before_change();
  const std::string placed =
      write_document(fs, settings, {options.output, options.printer}, "shell-labels",
                     stamp(settings.now()), [&](const DocumentOut& out) {
                       jcard::LabelDocument document(sheet, static_cast<size_t>(options.start - 1),
                                                     offset.first * jcard::points_per_mm,
                                                     offset.second * jcard::points_per_mm, out);
                       for (const jcard::Tape& t : tapes) document.add(t);
                       return document.finish();
                     });
  if (!placed.empty())
    report.print("%s: %zu shell labels (%zu tapes)\n", tool::visible(placed).c_str(),
                 2 * tapes.size(), tapes.size());
  report.finish_after_change();
  return tool::kDone;
}

}  // namespace jcard_job
