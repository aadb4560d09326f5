// The tape table and the settings table, written down once: their file names, the index
// names, and every field each holds with its type and width, in file order. The program,
// the companion command, the benchmark's catalogue writer, the tests' table builders and the
// maker of the supplied files (data/make_data.cc) all take the layout from here, so a field
// changed here changes everywhere at once.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "services/table/field_spec.h"
#include "services/table/table.h"

namespace tapes {

inline constexpr std::string_view table_name = "KESTREL.DAT";
inline constexpr std::string_view title_index = "KESTREL";
inline constexpr std::string_view custom_index = "CUSTOM";
inline constexpr std::string_view temp_index = "TEMP";
inline constexpr std::string_view settings_table = "COLOUR.SET";

// The twenty song fields in the order the form shows them and Find Tune searches them.
inline constexpr std::array<std::string_view, 20> songs = {
    "SS11", "SS12", "SS13", "SS14", "SS15", "SS16", "SS17", "SS18", "SS19", "SS110",
    "SS21", "SS22", "SS23", "SS24", "SS25", "SS26", "SS27", "SS28", "SS29", "SS210"};

// A tape record: its number TNUM (numeric, no decimals), then TITLE, STAR and the twenty
// songs, every one a character field of the same width.
inline constexpr int number_width = 4;
inline constexpr int text_width = 30;

// Every field of a tape table as the supplied empty table has them, in file order.
const std::vector<FieldSpec>& tape_layout();
// Every field of the supplied settings table, in file order.
const std::vector<FieldSpec>& settings_layout();

// A tape table's fields by number, looked up once for a pass over many records rather than
// by name for every record.
struct FieldNumbers {
  explicit FieldNumbers(const Table& table);
  int tnum, title, star;
  std::array<int, 20> songs;
};

// The fields a tape table must have, with their types: every one of tape_layout().
const std::vector<FieldNeed>& tape_fields();
// The fields a settings table must have: those of settings_layout() but TES, which the
// colour set-up reads only where the table has it.
const std::vector<FieldNeed>& settings_fields();

}  // namespace tapes
