// What the table remembers of its last scan: for one value, the record that GO TOP and
// LOCATE FOR field = value would stand on, for every character field at once. One scan
// answers many LOCATEs from the top (Find Tune asks the same song of twenty fields); any
// write to the table, and any change of table or order, makes the table forget it.
#pragma once
#ifndef SPOOL_TABLE_INTERNAL
#error "internal to the table service: include services/table/table.h"
#endif

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class ScanMemory {
 public:
  // The fields one scan covers and the scan itself: for each field the record number a
  // LOCATE from the top stands on, 0 for the end position.
  using Scan = std::function<std::vector<long>(const std::vector<int>& fields)>;

  // The record for `field`, from memory when it holds `value` and covers `field`, else
  // from a new scan over `fields` (which must hold `field`).
  long first(int field, std::string_view value, const std::vector<int>& fields, const Scan& scan);
  void forget();

 private:
  bool known_ = false;
  std::string value_;
  std::vector<int> fields_;
  std::vector<long> first_;
};
