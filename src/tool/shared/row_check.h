// How a row of a file to import becomes a record of the tape table: each column stands
// for a field (by its name or readable name, column_names.h), for the deleted mark
// (DELETED, unless the table has such a field), or for songs spread over the song fields
// in order (a side of the web page's "Side one" and "Side two", or both sides from the
// column --songs names); each cell is checked against its field. What cannot be stored as
// it is written is refused with its place, and nothing of a refused row is kept.
#pragma once

#include <string>
#include <vector>

#include "services/table/table.h"
#include "tool/shared/import_rows.h"
#include "tool/shared/text_codec.h"

namespace tool {

// A refusal or a look-alike, where it was found.
struct Note {
  Position at;
  std::string what;
};

struct Checked {
  std::string record;  // the whole record, flag byte first
  std::vector<Note> refusals;
  std::vector<Note> look_alikes;
  bool no_value = false;  // the row fills no field (a blank record exported, a sheet's
                          // empty row): import passes it over
};

class RowCheck {
 public:
  // `songs`: the name of the column that holds the songs of both sides, or ""; throws
  // ToolError (bad usage) when it names a column of the table.
  RowCheck(const Table& table, std::string file, std::string songs);
  ~RowCheck();
  RowCheck(const RowCheck&) = delete;
  RowCheck& operator=(const RowCheck&) = delete;

  // A column as the file names it, in order; returns the most characters a cell of it
  // needs (a longer one is refused). Throws ToolError (bad usage) on a column that stands
  // for nothing or for a field another column fills.
  size_t column(const std::string& name, Position at);
  // Throws ToolError when the column `songs` names never came.
  void finish() const;

  void check(const ImportRow& row, Checked& checked);

  const TextCodec& code_page() const { return code_page_; }
  // Where a field starts within a record.
  size_t offset(int field) const { return offsets_[static_cast<size_t>(field)]; }

 private:
  struct Scratch;
  const Table& table_;
  std::string file_;
  std::string songs_;  // its column_key
  bool songs_seen_ = false;
  TextCodec code_page_;
  std::vector<size_t> offsets_;
  size_t record_length_;
  std::vector<int> columns_;             // each column's field, or one of the kinds below
  std::vector<const FieldSpec*> specs_;  // each column's field's, or null
  std::vector<std::string> filled_by_;   // for each field, the column that fills it
  std::vector<int> song_fields_;         // the twenty song fields, as the form has them
  std::vector<const FieldSpec*> song_specs_;
  Scratch* scratch_;
};

// Reads every row of `file` (edit's file of one) with `check`'s columns, each checked into
// `checked`; a row with no value is refused (it would blank the tape).
void check_every_row(ImportFile& file, RowCheck& check, Checked& checked);

}  // namespace tool
