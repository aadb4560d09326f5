// Export's own CSV and JSON writers timed against the libraries made for the job, on the
// same cells: the text of the fields of the catalogue's first records, decoded as export
// decodes them. The hand-written writers stay only while they are the faster; libcsv's
// csv_write quotes every cell, so its bytes are not export's (RFC 4180 quotes a cell only
// when it must), and nlohmann-json writes a line break as "\n" where export writes
// "\u000a": both are timed as what the library makes, and said so beside the figure.
#pragma once

#include <string>

namespace bench {

struct WriterTimes {
  long rows = 0;
  double csv_hand = 0, csv_library = 0;    // append_csv_cell; csv_write
  double json_hand = 0, json_library = 0;  // append_json_string; the faster of two uses
  const char* json_library_way = "";       // of nlohmann-json (per row or per string)
};

// `folder`: a catalogue folder holding KESTREL.DAT; at most `max_rows` records are used.
WriterTimes run_writers(const std::string& folder, long max_rows);

}  // namespace bench
