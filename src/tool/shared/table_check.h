// What `check` finds odd in a catalogue folder, and the facts `repair` mends from: the
// tape table read byte by byte (not through the table service, which refuses a damaged
// table), the settings table the same way, and the index files against the table.
//
// Nothing here writes, and nothing holds the table: it is read in blocks, and of each kind
// of finding in a file the first hundred are kept, the rest only counted.
#pragma once

#include <string>
#include <vector>

#include "services/table/dbf_file.h"

namespace tool {

class Output;

struct Finding {
  std::string file;   // "KESTREL.DAT", "COLOUR.SET", "CUSTOM.NTX"
  std::string where;  // "header", "record 5", "record 3, field TNUM", "offset 6754"
  std::string kind;   // a short word for scripts: "count", "torn", "no-eof", "flag", ...
  std::string what;   // in words
  bool info = false;  // information only: does not make the catalogue unclean
  uint64_t more = 0;  // a summary of `more` further findings of its kind, not listed
};

// Of each kind of finding in a file, this many are listed.
constexpr uint64_t kFindingsListed = 100;

// A table file as its bytes lay it out. `readable` false when its header cannot be read
// at all (then `cause` says why, and nothing else is known).
struct TableScan {
  std::string path;
  bool readable = false;
  std::string cause;
  DbfLayout layout;
  uint64_t size = 0;
  uint64_t whole = 0;      // whole records the file holds after the header
  std::string tail;        // the bytes after them (the end-of-file byte, a torn record)
  bool end_mark = false;   // the tail is exactly the end-of-file byte
  uint64_t blank = 0;      // unmarked records with every field blank (or a number 0)
  uint64_t odd_flags = 0;  // records whose flag is neither blank nor "*"
};

// What a record of a table laid out as `layout` is: blank (unmarked, every field blank or
// a number 0), and whether its flag is neither blank nor "*".
struct RecordState {
  bool blank = false;
  bool odd_flag = false;
};
RecordState record_state(const DbfLayout& layout, std::string_view record);

// The findings on the table at `path` (named `name` in them); with `tapes`, the tape
// table's own checks too (fields it needs, blank records, tapes no menu can reach, shared
// titles and numbers).
TableScan scan_table(const std::string& path, const std::string& name, bool tapes,
                     std::vector<Finding>& findings);

// The index file at `path` (`name` in the findings) against the table at `table_path`:
// damaged, of a key other than one of `keys`, or stale (not what a build of the table as
// it stands gives). Nothing when it is sound. `stale_always` for an index that should
// not be there at all (the label runs' temporary index).
void check_index(const std::string& path, const std::string& name, const std::string& table_path,
                 const std::vector<std::string>& keys, bool stale_always,
                 std::vector<Finding>& findings);

struct CatalogueCheck {
  bool table_readable = false;
  TableScan table;
  std::vector<Finding> findings;
  std::vector<std::string> bad_indexes;  // host paths of the index files found wanting
  std::vector<std::string> leftovers;    // host paths of the files writes cut short left
  bool clean() const;
};

// Everything odd about KESTREL.DAT, COLOUR.SET and the index files in `folder`, and the
// files our writes leave only when cut short, there and in `printer_folder` (where PDF
// documents go; "" for none).
CatalogueCheck check_catalogue(const std::string& folder, const std::string& printer_folder = "");

// The folder PDF print jobs and jcard --printer write to under `dos`'s settings (the
// printer's, when it is a folder, whatever its type), or "" when there is none.
std::string pdf_folder(const Dos& dos);

// The index files of the catalogue in `folder` that are not in step with its table (after a
// restore, an edit, a delete) built again on their key, or removed when they cannot be (the
// program builds them again); each said on `out`.
void refresh_indexes(FileSystem& fs, const std::string& folder, const std::string& table,
                     Output& out);

}  // namespace tool
