// The order of a text index built afresh: the record numbers of a table sorted by the bytes
// of one field, equal keys by record number (the order they were added in). The keys are
// gathered from the mapped records and sorted in slices on a few threads, then merged;
// since no two entries compare equal, the result is the same on any number of threads.
#pragma once
#ifndef SPOOL_TABLE_INTERNAL
#error "internal to the table service: include services/table/table.h"
#endif

#include <cstdint>
#include <vector>

#include "services/table/dbf_file.h"

// A slice is at least `slice_at_least` records (fewer are sorted on the calling thread),
// and there are at most eight. Throws std::bad_alloc when there is not memory enough.
std::vector<uint32_t> text_key_order(const DbfFile& table, int field,
                                     size_t slice_at_least = 32768);
