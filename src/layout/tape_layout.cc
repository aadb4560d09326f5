#include "layout/tape_layout.h"

#include <string>

namespace tapes {

const std::vector<FieldSpec>& tape_layout() {
  static const std::vector<FieldSpec> fields = [] {
    std::vector<FieldSpec> f = {{"TNUM", 'N', number_width, 0},
                                {"TITLE", 'C', text_width, 0},
                                {"STAR", 'C', text_width, 0}};
    for (std::string_view song : songs) f.push_back({std::string(song), 'C', text_width, 0});
    return f;
  }();
  return fields;
}

const std::vector<FieldSpec>& settings_layout() {
  static const std::vector<FieldSpec> fields = {{"SYA", 'C', 12, 0}, {"ENH", 'C', 8, 0},
                                                {"BAK", 'C', 8, 0},  {"BOR", 'C', 8, 0},
                                                {"DAT", 'C', 1, 0},  {"TES", 'C', 20, 0}};
  return fields;
}

FieldNumbers::FieldNumbers(const Table& table)
    : tnum(table.field("TNUM")), title(table.field("TITLE")), star(table.field("STAR")), songs() {
  for (size_t k = 0; k < songs.size(); ++k) songs[k] = table.field(tapes::songs[k]);
}

const std::vector<FieldNeed>& tape_fields() {
  static const std::vector<FieldNeed> fields = [] {
    std::vector<FieldNeed> f;
    for (const FieldSpec& spec : tape_layout()) f.push_back({spec.name, spec.type});
    return f;
  }();
  return fields;
}

const std::vector<FieldNeed>& settings_fields() {
  static const std::vector<FieldNeed> fields = [] {
    std::vector<FieldNeed> f;
    for (const FieldSpec& spec : settings_layout())
      if (spec.name != "TES") f.push_back({spec.name, spec.type});
    return f;
  }();
  return fields;
}

}  // namespace tapes
