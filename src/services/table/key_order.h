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

// Throws std::bad_alloc when there is not memory enough.
std::vector<uint32_t> text_key_order(const DbfFile& table, int field);
