// The text-to-PDF peer: enscript, reading code page 437 itself, writes PostScript at 10
// characters and 6 lines per inch on A4, and ghostscript's ps2pdf makes the PDF of it; on
// the same text the program printed, files in and out as the program's are.
#pragma once

#include <optional>
#include <string>

namespace bench {

// Whether enscript and ps2pdf can be run.
bool pdf_peer_available();

// The seconds the peer takes from the text file to the PDF file, or nothing when it failed.
std::optional<double> peer_pdf(const std::string& text, const std::string& pdf);

}  // namespace bench
