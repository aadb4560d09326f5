// Reads through a file's mapping that never fault when the file is cut short.
//
// A mapped page past the present end of its file raises SIGBUS when read: another program
// that shortens an open table (a pack in place) would end this one. Every mapping the host
// file layer makes is registered here; a SIGBUS inside a registered mapping puts blank
// (zero) pages in place of the rest of that mapping, so the read goes on and sees zeros,
// and the table's next check of the file's size reports the change. A SIGBUS anywhere
// else goes to the handler that was there before, as if this one did not exist.
#pragma once
#ifndef SPOOL_DOS_INTERNAL
#error "internal to the dos service: include services/dos/dos.h"
#endif

#include <cstddef>

// Registers a mapping (installing the handler when it is not in place); false when the
// registry is full, in which case the mapping is left unguarded.
bool guard_mapping(const char* address, size_t length);
// Forgets a mapping before it is unmapped.
void unguard_mapping(const char* address);
// How many times a guarded mapping has been found cut short since the program started.
unsigned long mappings_cut_short();
