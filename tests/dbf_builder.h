// Writes small .DBF tables byte by byte for tests, independent of the table service; the
// program's two tables take their fields from the layout the program uses.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "layout/tape_layout.h"

namespace testing_dbf {

struct Field {
  std::string name;
  char type;
  int width;
  int decimals = 0;
};

// One record: field name -> stored text (padded by the builder), plus the deletion flag.
struct Record {
  std::map<std::string, std::string> values;
  bool deleted = false;
};

// The fields of the program's two tables, as the layout has them.
inline std::vector<Field> fields_of(const std::vector<FieldSpec>& layout) {
  std::vector<Field> f;
  for (const FieldSpec& spec : layout)
    f.push_back({spec.name, spec.type, spec.width, spec.decimals});
  return f;
}
inline std::vector<Field> tape_fields() { return fields_of(tapes::tape_layout()); }
inline std::vector<Field> settings_fields() { return fields_of(tapes::settings_layout()); }

inline std::string table_bytes(const std::vector<Field>& fields,
                               const std::vector<Record>& records) {
  int record_length = 1;
  for (const Field& f : fields) record_length += f.width;
  int header_length = 32 + 32 * static_cast<int>(fields.size()) + 1;
  std::string out(32, '\0');
  out[0] = 3;
  out[1] = 126;
  out[2] = 12;
  out[3] = 20;
  uint32_t n = static_cast<uint32_t>(records.size());
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  out[8] = static_cast<char>(header_length & 0xFF);
  out[9] = static_cast<char>(header_length >> 8);
  out[10] = static_cast<char>(record_length & 0xFF);
  out[11] = static_cast<char>(record_length >> 8);
  out[29] = 1;
  for (const Field& f : fields) {
    std::string d(32, '\0');
    for (size_t i = 0; i < f.name.size() && i < 10; ++i) d[i] = f.name[i];
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.decimals);
    out += d;
  }
  out += '\r';
  for (const Record& r : records) {
    out += r.deleted ? '*' : ' ';
    for (const Field& f : fields) {
      auto it = r.values.find(f.name);
      std::string v = it == r.values.end() ? "" : it->second;
      if (f.type == 'N') {
        if (v.size() < static_cast<size_t>(f.width)) v = std::string(f.width - v.size(), ' ') + v;
      } else {
        v.resize(f.width, ' ');
      }
      out += v.substr(0, f.width);
    }
  }
  out += '\x1a';
  return out;
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testing_dbf
