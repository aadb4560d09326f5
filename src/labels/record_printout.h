// What a print job prints for one record: fixed text with the record's fields in it, put
// together once a job. `line` is the "?" of a printout (CR LF, then the text), `text` its
// "??"; `field` the field's text in code page 437 (`Table::append_437`), `number` its value
// as STR(value, width, decimals) gives it.
//
// `append` puts the current record's printout at the end of `out`. The bytes are those the
// pieces give one after another; where the table is in code page 437 they are the fixed
// text copied whole with each field's bytes copied into their place, the widths being fixed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/table/table.h"

class RecordPrintout {
 public:
  // The fields' widths and places are those of `table`'s fields now.
  explicit RecordPrintout(const Table& table)
      : table_(table), record_length_(table.record_length()) {}

  RecordPrintout& line(std::string_view text = {});
  RecordPrintout& text(std::string_view text);
  RecordPrintout& field(int field);
  RecordPrintout& number(int field, int width, int decimals = 0);

  void append(std::string& out) const;

 private:
  // A field's place in the fixed text: `size` bytes at `at`, blank there.
  struct Hole {
    size_t at, size;
    int field;
    size_t offset, width;  // of the field in the record
    bool number;
    int digits, decimals;  // STR's width and decimals, for a number
  };
  const Table& table_;
  size_t record_length_;
  std::string fixed_;
  std::vector<Hole> holes_;
};
