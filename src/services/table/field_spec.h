// A field of a .DBF table as its header describes it: the table format's own words, shared
// by the table's face and the file layer under it.
#pragma once

#include <string>

struct FieldSpec {
  std::string name;  // upper case as stored, at most 10 characters
  char type = 'C';   // 'C', 'N', 'D', 'L', 'F' or 'M'
  int width = 0;
  int decimals = 0;
};
