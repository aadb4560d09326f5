// The work of spoolchronicle-shell-labels: the cassette shell labels of a range of tapes as
// one PDF document, two labels a tape (side A, then side B), on a named sheet
// (jcard/label_sheets.h; by default the 12-label sheet of the paper SPOOL_PAPER or the
// locale gives). The tapes and the document's place as for the J-cards (card_job.h), the
// document named "shell-labels-YYYYMMDD-HHMMSS.pdf" here by default. `start` is the label of
// the first sheet to begin at (1 for its first), so that a sheet part used is used up;
// `offset` ("X,Y" in millimetres, right and down; else SPOOL_LABEL_OFFSET) moves everything
// drawn to meet a printer that feeds a little off. What it cannot take it refuses, naming
// it, before anything is read.
#pragma once

#include <string>

#include "services/dos/file_system.h"
#include "tool/shared/tool.h"

namespace jcard_job {

struct LabelOptions {
  tool::Place place;
  long from = 0, to = 9999;
  std::string order = "number", sheet, offset, output;
  long start = 1;
  bool printer = false;
};

// How far an offset may move the labels either way, in millimetres.
constexpr double most_offset_mm = 20;

// tool::kDone, with "FILE: N shell labels (M tapes)" on stdout; a tool::ToolError for what
// it refuses or could not do.
int run_shell_labels(const LabelOptions& options, FileSystem& fs);

}  // namespace jcard_job
