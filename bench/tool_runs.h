// spoolchronicle-tool timed on the benchmark's catalogue, each command a process of its
// own, against its peers in the same run: export --format csv against GDAL's ogr2ogr -f
// CSV on the same table and the sqlite3 shell's .mode csv export of the same rows; import
// of that CSV into an empty table against sqlite3's .import of it; find of a word on a
// few tapes (the scan floor is the song pass of floors.h); check of the catalogue (against
// one read of the file). Each result is checked: the rows exported, the tapes imported, the
// tapes found, the blank records check lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

// A command's run: its time, exit status and the peak of its RssAnon (-1 when not seen).
struct Timed {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the process, all its threads
  int status = -1;
  long anon_peak_kb = -1;
};
// Runs `argv` with its standard output to `out`, timing it and sampling its memory.
Timed run_timed(const std::vector<std::string>& argv, const std::string& out);

struct ToolTimes {
  double export_csv = 0, import_csv = 0, find = 0, check = 0;
  double find_cpu = 0;  // the find's user and system time, all its threads
  std::optional<double> ogr_export, sqlite_export, sqlite_import;
  long anon_peak_kb = -1;  // the largest RssAnon of the tool's commands
  std::vector<std::string> faults;
};

// `table`: the catalogue's table; `live`: its records not marked deleted; `sqlite_db`: the
// sqlite3 database of the same rows ("" for none); `empty_table`: the supplied empty one.
ToolTimes run_tool(const std::string& work, const std::string& table, long live,
                   const std::string& sqlite_db, const std::string& empty_table);

}  // namespace bench
