/*
 * Opens the tape table on the drive named by DD, under a lock and in title order, at the first
 * record.
 */
#include <string>

#include "layout/tape_layout.h"
#include "program/program.h"

std::string Program::on_data_drive(std::string_view name) const {
  return DD + ":" + std::string(name);
}

void Program::open_catalogue() {
  table.use(on_data_drive(tapes::table_name), tapes::tape_fields(), UseMode::hold_lock);
  table.index_on("TITLE", on_data_drive(tapes::title_index));
  table.go_top();
}

// Attaches the index file open_catalogue built instead of building it again.
void Program::back_to_title_order() {
  table.use(on_data_drive(tapes::table_name), tapes::tape_fields(), UseMode::hold_lock);
  table.set_index(on_data_drive(tapes::title_index));
  table.go_top();
}
