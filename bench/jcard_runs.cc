#include "jcard_runs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tool_runs.h"

namespace bench {

JCardTimes run_jcards(const std::string& folder) {
  JCardTimes t;
  const std::string pdf = folder + "/jcards.pdf", said = folder + "/jcards.txt";
  std::filesystem::remove(pdf);
  const Timed r = run_timed(
      {SPOOL_TOOL_PATH, "-C", folder, "jcard", "--to", "99999999", "--paper", "A4", "-o", pdf},
      said);
  t.seconds = r.seconds;
  t.anon_peak_kb = r.anon_peak_kb;
  // "FILE: N J-cards"
  std::ifstream in(said);
  std::string line;
  std::getline(in, line);
  const size_t colon = line.rfind(": ");
  if (colon != std::string::npos) t.cards = std::atol(line.c_str() + colon + 2);
  if (r.status != 0 || t.cards <= 0 || !std::filesystem::exists(pdf))
    t.faults.push_back("jcard did not write the J-cards of the printing catalogue");
  std::filesystem::remove(pdf);
  return t;
}

}  // namespace bench
