// The failure report's texts: its row-0 line, cut to the room before the question, and
// the same report in full for the failures log and for standard error at the end.
//
// The row-0 line is "PROC: DOS error N (cause) file". The procedure, the error and the
// file's name come first; the cause (our own words) takes the room that is left, in whole
// words with "..." marking the cut, and goes first when there is none. Only a name that does
// not fit beside the procedure and the error by itself is shortened from the left at a
// folder boundary ("..." marks the cut), down to the part that tells what to fix (the
// file's own name; for a path not found, the first folder that does not exist). Control
// characters in the cause and the name are shown visibly (\x1B, \x7F, \u0085), never sent
// to a terminal. The cause is the program's text, in code page 437 like the screen; the
// file name is the host's, in UTF-8: each is shown in the screen's code page on row 0, in
// UTF-8 in full.
#pragma once
#ifndef SPOOL_RUNTIME_INTERNAL
#error "internal to the runtime service: include services/runtime/runtime.h"
#endif

#include <cstddef>
#include <string>
#include <string_view>

#include "services/dos/failure.h"

// The part of a file name [begin, end) that tells the user what to fix.
struct FixPart {
  size_t begin = 0;
  size_t end = 0;
};

// `text` with its control characters (C0, DEL, and C1 where the text is UTF-8) written
// out as \xNN or \u00NN.
std::string visible_text(std::string_view text);

// A host file name with its control characters written out as visible_text does, and
// each byte 0x80 to 0x9F that is not part of a UTF-8 letter (an 8-bit control, 0x9B the
// CSI of a terminal) as \xNN.
std::string visible_name(std::string_view name);

// For a path not found (DOS error 3), the first folder of `file` that is missing on disk;
// else the file's own name.
FixPart part_to_fix(const Failure& failure);

// The row-0 line, at most `width` characters.
std::string failure_line(const std::string& procedure, const Failure& failure, FixPart fix,
                         size_t width);

// The report in full on one line: "YYYY-MM-DD HH:MM:SS PROC: DOS error N (words): file:
// cause", the time as given.
std::string full_report(const std::string& when, const std::string& procedure,
                        const Failure& failure);

// Appends `line` to $XDG_STATE_HOME/spoolchronicle/failures.log (else
// ~/.local/state/spoolchronicle/failures.log), making the folders; a log that cannot be
// written is left out without a word (the report on the screen stands). The log is opened
// without waiting and written only when it is a regular file; else it is left out and the
// word for standard error returned (a line ending in a line break; "" when logged).
std::string append_failure_log(const std::string& line);
