// Where a job's PDF document goes: the file -o names (written beside it and renamed into
// place, never over a file), the pdf printer's folder or command (--printer: SPOOL_PRINTER,
// else the current directory), or by default "JOB-STAMP.pdf" here; a printer folder's
// document is "STAMP-JOB.pdf". A name taken gets "-2", "-3", ... (not a name -o gives).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "services/dos/dos.h"
#include "services/dos/file_system.h"

namespace jcard_job {

struct DocumentPlace {
  std::string output;  // -o
  bool printer = false;
};

// Takes the bytes of the document as it is made; false stops it.
using DocumentOut = std::function<bool(std::string_view)>;

// Makes the document with `draw` (true when it was made whole) and puts it in its place;
// gives the name it got, or "" when it went to a printer command. Throws tool::ToolError
// when it could not be made or written, and leaves no file but a leftover check lists.
std::string write_document(FileSystem& fs, const Dos& settings, const DocumentPlace& place,
                           const std::string& job, const std::string& when,
                           const std::function<bool(const DocumentOut&)>& draw);

}  // namespace jcard_job
