// Writes the two supplied tables from the layout (layout/tape_layout.h): an empty
// KESTREL.DAT and a one-record COLOUR.SET, dBASE III tables in code page 437, dated the day
// they were first supplied so that the same layout always gives the same bytes.
//   spool_make_data FOLDER
// The test supplied_data checks that the files in data/ are what this writes.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "layout/tape_layout.h"
#include "services/table/dbf_file.h"

namespace {

constexpr DbfDate kSupplied = {2026, 12, 20};

// Bright white on blue; input fields black on cyan; a blue border; data on drive C.
const std::map<std::string, std::string> kSettings = {{"SYA", "W+/B"}, {"ENH", "N"}, {"BAK", "BG"},
                                                      {"BOR", "B"},    {"DAT", "C"}, {"TES", ""}};

std::string table(const std::vector<FieldSpec>& fields,
                  const std::vector<std::map<std::string, std::string>>& records) {
  std::string out = new_dbf_header(fields, static_cast<uint32_t>(records.size()), kSupplied);
  for (const auto& record : records) {
    out += ' ';
    for (const FieldSpec& f : fields) {
      const auto value = record.find(f.name);
      std::string text = value == record.end() ? "" : value->second;
      text.resize(static_cast<size_t>(f.width), ' ');
      out += text;
    }
  }
  out += '\x1A';
  return out;
}

bool write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out) return true;
  std::fprintf(stderr, "spool_make_data: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: spool_make_data FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const bool ok =
      write(folder + "/" + std::string(tapes::table_name), table(tapes::tape_layout(), {})) &&
      write(folder + "/" + std::string(tapes::settings_table),
            table(tapes::settings_layout(), {kSettings}));
  return ok ? 0 : 1;
}
