// What the J-cards and the shell labels draw from: the tapes of a range as the tool reads
// them, and the font they are set in.
#pragma once

#include <string>
#include <vector>

#include "jcard/card_document.h"
#include "services/table/table.h"

namespace jcard_job {

// Throws tool::ToolError when DejaVu Sans is not installed (fontconfig would set another).
void need_font();

// The tapes numbered `from` to `to`, deleted records left out, in number order or, with
// `order` "title", title order; the text decoded from the table's code page.
std::vector<jcard::Tape> tapes_of(Table& table, const std::string& order, long from, long to);

}  // namespace jcard_job
