// The program's runs, each in a process of its own (this benchmark started again with
// `--child`), so that the memory it measures is the program's alone and nothing the
// benchmark itself holds or has freed.
#pragma once

#include <string>
#include <vector>

#include "program_runs.h"

namespace bench {

// Starts this program again with `--child` and `args`, and reads back its result. A child
// that fails gives a result with the fault.
RunResult run_in_child(const std::vector<std::string>& args);

// The child's side: runs what `args` names ("work FOLDER RECORDS_AFTER", "print
// FOLDER" or "pdf FOLDER") and writes the result to standard output. Returns the exit status.
int child_main(const std::vector<std::string>& args);

}  // namespace bench
