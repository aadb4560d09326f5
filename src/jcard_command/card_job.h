// The work of spoolchronicle-jcard: the J-cards of a range of tapes as one PDF document.
// Tapes in number order (or title order), deleted records left out, those numbered from
// `from` to `to`; the text decoded from the table's code page. The document goes to
// `output` (default jcards-YYYYMMDD-HHMMSS.pdf here), written under a hidden name beside
// it, synced and renamed into place, never over a file; or with `printer` where the pdf
// printer sends its documents (SPOOL_PRINTER: a folder, or |command). A range with no
// tapes writes nothing. Every change to a folder goes through the file system given.
#pragma once

#include <string>

#include "services/dos/file_system.h"
#include "tool/shared/tool.h"

namespace jcard_job {

struct Options {
  tool::Place place;
  long from = 0, to = 9999;
  std::string order = "number", paper, flap, output;
  bool printer = false;
};

// tool::kDone, with "FILE: N J-cards" on stdout; a tool::ToolError for what it refuses or
// could not do.
int run(const Options& options, FileSystem& fs);

}  // namespace jcard_job
