// What each fuzz target does with one input, apart from libFuzzer, so that the tests can
// run every kept input (tests/fuzz/corpus/, tests/fuzz/crashes/) through the same code.
//
//   table    the bytes as a .DBF table: opened, every record and field read (the file
//            must be unchanged by that), then indexed, searched, appended to, edited,
//            marked and packed
//   index    the bytes as our index file of a small good table: opened, walked, searched,
//            and the table edited and packed through it
//   report   the bytes as a report definition: parsed, and when it parses, a listing of a
//            small table printed from it
//   colour   the bytes as a SET COLOR TO string: parsed (every colour in range) and used
//   csv      the bytes but the first as a CSV file to import, read in pieces of 1 to 16
//            bytes (by the first): the rows, or the fault, as libcsv's strict reading
//            gives them
//
// Each aborts when a promise is broken; a crash is a crash. Files go to a folder of the
// process's own under TMPDIR (or /tmp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

void fuzz_table(const uint8_t* data, size_t size);
void fuzz_index(const uint8_t* data, size_t size);
void fuzz_report(const uint8_t* data, size_t size);
void fuzz_colour(const uint8_t* data, size_t size);
void fuzz_csv(const uint8_t* data, size_t size);

// The function for a target's name ("table", ...), or null.
using FuzzFunction = void (*)(const uint8_t*, size_t);
FuzzFunction fuzz_function(const std::string& target);
