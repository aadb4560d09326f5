#include "jcard_command/document_place.h"

#include <cstdlib>

#include "jcard_command/document_file.h"
#include "tool/shared/tool.h"

namespace jcard_job {

std::string write_document(FileSystem& fs, const Dos& settings, const DocumentPlace& place,
                           const std::string& job, const std::string& when,
                           const std::function<bool(const DocumentOut&)>& draw) {
  // Where a pdf-type printout goes: SPOOL_PRINTER, else the current directory (whatever
  // the type of the printer the program prints to).
  std::string target;
  if (place.printer) {
    const char* named = std::getenv("SPOOL_PRINTER");
    target = settings.printer_type() == PrinterType::pdf || (named != nullptr && *named != '\0')
                 ? settings.printer()
                 : ".";
  }
  if (!target.empty() && target[0] == '|') {
    Printer printer(target);
    const bool made = draw([&](std::string_view b) { return printer.write(b); });
    if (!printer.close() || !made)
      throw tool::ToolError(tool::kBadUsage, target + ": " + printer.failure().cause);
    return "";
  }
  const std::string folder = place.printer          ? target
                             : place.output.empty() ? "."
                                                    : folder_of(place.output);
  NewFile file(fs, folder, when, job);
  if (!draw([&](std::string_view b) { return file.write(b); })) file.fail();
  auto take_mark = [](int take) {
    std::string mark;
    if (take > 1) mark = '-', mark += std::to_string(take);
    return mark;
  };
  if (place.printer)
    return file.place(
        [&](int take) { return folder + "/" + when + "-" + job + take_mark(take) + ".pdf"; }, true);
  if (place.output.empty())
    return file.place([&](int take) { return job + "-" + when + take_mark(take) + ".pdf"; }, true);
  return file.place([&](int) { return place.output; }, false);
}

}  // namespace jcard_job
