// VAL and STR, shared by the table service (numeric fields), READ (numeric GETs), the
// selection prompts and the print jobs.
#pragma once

#include <string>
#include <string_view>

// VAL: leading blanks skipped, an optional sign, digits with at most one point; reading
// stops at the first other character. Nothing numeric gives 0 ("", "+", "-", ".", "****").
double val(std::string_view text);

// STR(n, width, decimals): right-aligned in `width` characters, rounded to `decimals`;
// a number that needs more room gives `width` asterisks.
std::string str(double n, int width, int decimals = 0);
