// The order of a text index built afresh: the record numbers of a table sorted by the bytes
// of one field, equal keys by record number (the order they were added in). Each thread
// gathers a slice of the records' keys (the first eight bytes beside the record number, the
// next 24 kept apart by record number, read only on a tie), sorts it in runs that fit the
// processor's cache, a byte at a time and then by the rest where the first eight agree, and
// the runs are merged; since no two entries compare equal, the result is the same on any
// number of threads.
#pragma once
#ifndef SPOOL_TABLE_INTERNAL
#error "internal to the table service: include services/table/table.h"
#endif

#include <cstdint>
#include <vector>

#include "services/table/dbf_file.h"

// A slice is at least `slice_at_least` records (fewer are sorted on the calling thread),
// and there are at most eight; a run is at most `run_most` records. Throws std::bad_alloc
// when there is not memory enough.
std::vector<uint32_t> text_key_order(const DbfFile& table, int field, size_t slice_at_least = 32768,
                                     size_t run_most = 32768);
