// The program's own procedures, run through their keys on the timed display in a catalogue
// folder: what the benchmark times, and checks that each step showed what it must (so a
// fast wrong answer is caught, not counted).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct RunResult {
  // Each timing by name; a name timed more than once (the steps of Find Tune) has several.
  std::map<std::string, std::vector<double>> seconds;
  std::map<std::string, uint64_t> printed;  // bytes each print job sent to the printer
  long anon_before_kb = -1;                 // before the program was made
  long anon_peak_kb = -1;                   // the peak while it ran
  std::vector<std::string> faults;          // what was not as it must be
};

// On the catalogue in `folder` (as bench::write_catalogue made it): start-up, Update's
// lookup and rebuild, an Add, Find Tape, Find Tune for a song no tape holds and for one on
// a few tapes, a confirmed Delete with its pack, and the exit. `records_after` is what the
// table must count then. The table is changed: the caller restores it before the next run.
RunResult run_catalogue_work(const std::string& folder, long records_after);

// On a catalogue without blank records: the complete catalogue, the case labels of every
// tape and the complete listing, printed to the file PRINTER.TXT in `folder`. The text of
// the catalogue and of the case labels is left in `folder` (printed_text).
RunResult run_printing(const std::string& folder);
std::string printed_text(const std::string& folder, const std::string& job);

// The same catalogue and case labels through the pdf printer, into a folder of `folder`;
// `printed` holds each document's size.
RunResult run_pdf_printing(const std::string& folder);

}  // namespace bench
