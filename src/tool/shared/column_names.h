// The names a column of an imported or exported file may have. The table's field names
// (TNUM, STAR, SS11 ... SS210) are the default, so that files go to and from other .DBF
// software; the readable names (Number, Title, Artist, Side 1 Song 1 ... Side 2 Song 10)
// and those of the exported web page (No., Title, Artist, Side one, Side two) are known
// too, in any case and with any blanks.
#pragma once

#include <string>
#include <string_view>

#include "services/table/table.h"

namespace tool {

// A column's name as compared: lower case, blanks dropped ("Side 1 Song 1": "side1song1");
// of a name a spreadsheet's dBASE driver writes, NAME,TYPE,LENGTH[,DECIMALS] ("TNUM,N,4,0"),
// the field's name alone.
std::string column_key(std::string_view name);

// The readable name of a tape field ("Number" for TNUM); the name itself for a field of
// another program.
std::string readable_name(std::string_view field);

// What a column's name stands for in `table`.
struct ColumnMeaning {
  enum Kind { unknown, a_field, side_one, side_two } kind = unknown;
  int field = -1;  // a_field: the field
};
ColumnMeaning column_meaning(const Table& table, std::string_view name);

// The names `table`'s columns may have, for the message that refuses another.
std::string known_columns(const Table& table);

}  // namespace tool
