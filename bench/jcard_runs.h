// spoolchronicle-tool jcard timed on the printing catalogue, a process of its own: the
// J-cards of every tape in one document, against the case labels' PDF job of the same
// tapes (the target: a card within twice a case label's time), with its peak memory.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct JCardTimes {
  double seconds = 0;
  long cards = 0;
  long anon_peak_kb = -1;
  std::vector<std::string> faults;
};

JCardTimes run_jcards(const std::string& folder);

}  // namespace bench
