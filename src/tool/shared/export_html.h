// The page export --format html writes: one self-contained HTML file with every tape of
// `records`, in that order, and the script that lists and filters them in the browser.
#pragma once

#include <vector>

#include "services/table/table.h"

namespace tool {

class Output;

void export_html(Table& table, const std::vector<long>& records, Output& out);

}  // namespace tool
