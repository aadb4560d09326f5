// The commands that mend one tape by its number (edit, delete): the tape found, and the
// table written again with its record changed or left out, all or nothing, with the
// program's lock held and a backup kept first, as import does.
#pragma once

#include <optional>
#include <string>

#include "tool/shared/table_replacement.h"
#include "tool/shared/tool.h"

namespace tool {

class Output;

struct TapeChoice {
  std::string number;  // the tape's number, as given
  long record = 0;     // --record: which of the records that hold it (0: the only one)
};

// The tape table of a catalogue, locked as the program locks it, and read beside the
// lock. Throws ToolError: kInUse while the program has the table.
class LockedCatalogue {
 public:
  explicit LockedCatalogue(const Place& place);
  Table& table() { return catalogue_->table(); }
  const Dos& dos() const { return catalogue_->dos(); }
  const std::string& path() const { return locked_->path(); }

  // The record of the tape `choice` names (not one marked deleted), its bytes kept to be
  // proven unchanged before `rewrite` writes. Throws ToolError (bad usage) when no record
  // holds the number, or several do and --record is not one of them.
  long find(const TapeChoice& choice);

  // Writes the table again with record n as `record` (flag byte first), or without it
  // when `record` is nothing, and brings its index files in step (said on `out`). Returns
  // the backup's path ("" when none is kept). Throws ToolError (in use), writing nothing,
  // when another program changed the table since it was read.
  std::string rewrite(long n, const std::optional<std::string>& record, Output& out);

 private:
  std::optional<LockedTable> locked_;
  std::optional<Catalogue> catalogue_;
};

// The record's bytes as the table holds them, flag byte first.
std::string record_bytes(const Table& table, long n);

}  // namespace tool
