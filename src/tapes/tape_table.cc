#include "tapes/tape_table.h"

#include <string>

#include "program/program.h"

namespace tapes {

const std::vector<FieldNeed>& tape_fields() {
  static const std::vector<FieldNeed> fields = [] {
    std::vector<FieldNeed> f = {{"TNUM", 'N'}, {"TITLE", 'C'}, {"STAR", 'C'}};
    for (std::string_view song : songs) f.push_back({std::string(song), 'C'});
    return f;
  }();
  return fields;
}

FieldNumbers::FieldNumbers(const Table& table)
    : tnum(table.field("TNUM")), title(table.field("TITLE")), star(table.field("STAR")), songs() {
  for (size_t k = 0; k < songs.size(); ++k) songs[k] = table.field(tapes::songs[k]);
}

const std::vector<FieldNeed>& settings_fields() {
  static const std::vector<FieldNeed> fields = {
      {"SYA", 'C'}, {"ENH", 'C'}, {"BAK", 'C'}, {"BOR", 'C'}, {"DAT", 'C'}};
  return fields;
}

}  // namespace tapes

std::string Program::on_data_drive(std::string_view name) const {
  return DD + ":" + std::string(name);
}

void Program::open_catalogue() {
  table.use(on_data_drive(tapes::table_name), tapes::tape_fields(), UseMode::hold_lock);
  table.index_on("TITLE", on_data_drive(tapes::title_index));
  table.go_top();
}

void Program::back_to_title_order() {
  table.use(on_data_drive(tapes::table_name), tapes::tape_fields(), UseMode::hold_lock);
  table.set_index(on_data_drive(tapes::title_index));
  table.go_top();
}
