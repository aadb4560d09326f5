// spoolchronicle-jcard: the J-cards of a range of tapes as one PDF document, run by
// `spoolchronicle-tool jcard`; its options are card_job.h's, its work done there.
#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>

#include "jcard_command/card_job.h"
#include "jcard_command/helper_main.h"
#include "tool/shared/output_file.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  tool::hold_standard_streams();
  CLI::App app("The J-cards of a range of tapes, at true size, as one PDF document.",
               "spoolchronicle-tool jcard");
  jcard_job::Options options;
  tool::add_place_options(app, options.place);
  app.add_option("--from", options.from, "the first tape number (default 0)");
  app.add_option("--to", options.to, "the last tape number (default 9999)");
  app.add_option("--order", options.order, "number (default) or title");
  app.add_option("--paper", options.paper, "A4 or Letter (default: SPOOL_PAPER, the locale's)");
  app.add_option("--flap", options.flap, "extended: the four-panel card");
  app.add_option("-o,--output", options.output,
                 "the file to write (default: jcards-YYYYMMDD-HHMMSS.pdf here)");
  app.add_flag("--printer", options.printer, "send it where the pdf printer sends (SPOOL_PRINTER)");
  return jcard_job::helper_main(app, argc, argv,
                                [&] { return jcard_job::run(options, host_file_system()); });
}
