// spoolchronicle-shell-labels: the cassette shell labels of a range of tapes as one PDF
// document, run by `spoolchronicle-tool shell-labels`; its options are shell_label_job.h's,
// its work done there.
#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>

#include "jcard_command/helper_main.h"
#include "jcard_command/shell_label_job.h"
#include "tool/shared/output_file.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  tool::hold_standard_streams();
  CLI::App app(
      "The labels for the cassette shells of a range of tapes, side A and side B, on label "
      "sheets, as one PDF document.",
      "spoolchronicle-tool shell-labels");
  jcard_job::LabelOptions options;
  tool::add_place_options(app, options.place);
  app.add_option("--from", options.from, "the first tape number (default 0)");
  app.add_option("--to", options.to, "the last tape number (default 9999)");
  app.add_option("--order", options.order, "number (default) or title");
  app.add_option("--sheet", options.sheet,
                 "letter-12, a4-12 or plain (default: the 12-label sheet of SPOOL_PAPER, the "
                 "locale's paper)");
  app.add_option("--start", options.start,
                 "begin at this label of the first sheet, to use up a sheet part used (default 1)");
  app.add_option("--offset", options.offset,
                 "X,Y: move everything this many millimetres right and down, for a printer that "
                 "feeds a little off (default: SPOOL_LABEL_OFFSET, else 0,0)");
  app.add_option("-o,--output", options.output,
                 "the file to write (default: shell-labels-YYYYMMDD-HHMMSS.pdf here)");
  app.add_flag("--printer", options.printer, "send it where the pdf printer sends (SPOOL_PRINTER)");
  return jcard_job::helper_main(
      app, argc, argv, [&] { return jcard_job::run_shell_labels(options, host_file_system()); });
}
