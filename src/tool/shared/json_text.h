// The JSON text of the tool's values (RFC 8259), as export writes them.
#pragma once

#include <string>
#include <string_view>

#include "services/table/table.h"
#include "tool/shared/text_codec.h"

namespace tool {

// A JSON string: quotes, backslashes and control characters escaped.
void append_json_string(std::string& out, std::string_view text);

// A number field as JSON: the number, null when blank, the stored text when it is none.
void append_json_number(std::string& out, std::string_view bytes, const TextCodec& code_page);

// Field f of record n as JSON: a number field as above, any other its text as a string.
// `scratch` is room for the text.
void append_json_field(std::string& out, const Table& table, long n, int f,
                       const TextCodec& code_page, std::string& scratch);

}  // namespace tool
