#include "jcard_command/card_job.h"

#include <cstdio>
#include <cstdlib>

#include "jcard/card_document.h"
#include "jcard_command/document_file.h"
#include "jcard_command/tape_range.h"
#include "tool/shared/output_file.h"

namespace jcard_job {
namespace {

using tool::ToolError;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

int run(const Options& options, FileSystem& fs) {
  if (options.order != "number" && options.order != "title")
    throw ToolError(tool::kBadUsage,
                    "--order takes number or title, not \"" + options.order + "\"");
  if (!options.flap.empty() && options.flap != "extended")
    throw ToolError(tool::kBadUsage, "--flap takes extended, not \"" + options.flap + "\"");
  const std::string paper_name = lower(options.paper);
  if (!paper_name.empty() && paper_name != "a4" && paper_name != "letter")
    throw ToolError(tool::kBadUsage, "--paper takes A4 or Letter, not \"" + options.paper + "\"");
  if (options.printer && !options.output.empty())
    throw ToolError(tool::kBadUsage, "give either -o or --printer");
  const Dos settings = tool::place_settings(options.place);
  const Paper paper = paper_name.empty()       ? settings.paper()
                      : paper_name == "letter" ? Paper::letter
                                               : Paper::a4;
  need_font();
  tool::Catalogue catalogue(options.place, UseMode::read_shared);
  const TapeRange tapes(catalogue, options.order, options.from, options.to, "jcard");
  if (tapes.empty()) {
    std::fprintf(stderr,
                 "spoolchronicle-tool jcard: no tapes numbered %ld to %ld: no document written\n",
                 options.from, options.to);
    return tool::kDone;
  }
  const std::string when = stamp(settings.now());
  // Where a pdf-type printout goes: SPOOL_PRINTER, else the current directory (whatever
  // the type of the printer the program prints to).
  std::string target;
  if (options.printer) {
    const char* named = std::getenv("SPOOL_PRINTER");
    target = settings.printer_type() == PrinterType::pdf || (named != nullptr && *named != '\0')
                 ? settings.printer()
                 : ".";
  }
  const double width = paper == Paper::letter ? 612 : 595.2756,
               height = paper == Paper::letter ? 792 : 841.8898;
  const jcard::Flap flap = options.flap.empty() ? jcard::Flap::standard : jcard::Flap::extended;
  // "-", a device, a FIFO or a descriptor's name (/dev/stdout) takes the document as a
  // stream, as export's -o does; the tapes' count then goes unsaid.
  if (!options.printer && (options.output == "-" || tool::names_a_stream(options.output))) {
    tool::Output stream(options.output == "-" ? "" : options.output, catalogue.table().path(),
                        tool::Output::Kind::data);
    jcard::Document document(width, height, flap, [&](std::string_view b) {
      stream.write(b);
      return true;
    });
    for (const jcard::Tape& t : tapes) document.add(t);
    if (!document.finish()) throw ToolError(tool::kBadUsage, "the document could not be made");
    stream.finish();
    return tool::kDone;
  }
  if (!target.empty() && target[0] == '|') {
    Printer printer(target);
    jcard::Document document(width, height, flap,
                             [&](std::string_view b) { return printer.write(b); });
    for (const jcard::Tape& t : tapes) document.add(t);
    const bool made = document.finish();
    if (!printer.close() || !made)
      throw ToolError(tool::kBadUsage, target + ": " + printer.failure().cause);
    return tool::kDone;
  }
  std::string folder = options.printer          ? target
                       : options.output.empty() ? "."
                                                : folder_of(options.output);
  // The document's name is said once it is in place.
  tool::Output report;
  report.before_change();
  NewFile file(fs, folder, when);
  {
    jcard::Document document(width, height, flap,
                             [&](std::string_view b) { return file.write(b); });
    for (const jcard::Tape& t : tapes) document.add(t);
    if (!document.finish()) file.fail();
  }
  // The second and later takes of a name: "-2", "-3", ...
  auto take_mark = [](int take) {
    std::string mark;
    if (take > 1) mark = '-', mark += std::to_string(take);
    return mark;
  };
  std::string placed;
  if (options.printer) {
    placed = file.place(
        [&](int take) { return folder + "/" + when + "-jcards" + take_mark(take) + ".pdf"; }, true);
  } else if (options.output.empty()) {
    placed =
        file.place([&](int take) { return "jcards-" + when + take_mark(take) + ".pdf"; }, true);
  } else {
    placed = file.place([&](int) { return options.output; }, false);
  }
  report.print("%s: %zu J-cards\n", placed.c_str(), tapes.size());
  report.finish_after_change();
  return tool::kDone;
}

}  // namespace jcard_job
