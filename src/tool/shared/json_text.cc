#include "tool/shared/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "tool/shared/records.h"

namespace tool {

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

void append_json_number(std::string& out, std::string_view bytes, const TextCodec& code_page) {
  const StoredNumber n = stored_number(bytes);
  if (n.blank) {
    out += "null";
    return;
  }
  if (n.valid) {
    const char* end = n.text.data() + n.text.size();
    const char* from = n.text.data() + (n.text.front() == '+' ? 1 : 0);
    long long whole = 0;
    char buffer[64];
    if (auto r = std::from_chars(from, end, whole); r.ec == std::errc() && r.ptr == end) {
      out.append(buffer, static_cast<size_t>(
                             std::to_chars(buffer, buffer + sizeof buffer, whole).ptr - buffer));
      return;
    }
    double value = 0;
    std::from_chars(from, end, value);
    if (std::isfinite(value)) {
      out.append(buffer, static_cast<size_t>(
                             std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer));
      return;
    }
  }
  append_json_string(out, code_page.decode(n.text));
}

void append_json_field(std::string& out, const Table& table, long n, int f,
                       const TextCodec& code_page, std::string& scratch) {
  if (is_numeric(table.field_spec(f))) {
    append_json_number(out, table.bytes_of(n, f), code_page);
    return;
  }
  scratch.clear();
  field_text_of(table, n, f, code_page, scratch);
  append_json_string(out, scratch);
}

}  // namespace tool
