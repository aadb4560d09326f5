// The benchmark's rows of the exported HTML page (page_runs.h) in a size's table: the
// export against the CSV export, and the page in chromium against the plain table.
#pragma once

#include <cstdio>

#include "report.h"

namespace bench {

// Prints the rows when the size has them, judging each target at the sizes it names.
// Returns the number of targets judged and not met.
int print_page_rows(std::FILE* out, const SizeFigures& f, bool judge);

}  // namespace bench
