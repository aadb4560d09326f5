// The order of a numeric index built afresh: the record numbers of a table sorted by the
// value (VAL) of one field, equal values by record number. The values are gathered once and
// sorted by their bits, a byte at a time from the lowest (a stable sort, so equal values keep
// the order of their records); a byte that every value shares takes no pass.
#pragma once
#ifndef SPOOL_TABLE_INTERNAL
#error "internal to the table service: include services/table/table.h"
#endif

#include <cstdint>
#include <vector>

#include "services/table/dbf_file.h"

// Throws std::bad_alloc when there is not memory enough.
std::vector<uint32_t> number_order(const DbfFile& table, int field);
