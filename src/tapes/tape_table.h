// The tape table and the settings table: file names, field names and the fields each must
// have. Everything the program knows of the layout of KESTREL.DAT and COLOUR.SET.
#pragma once

#include <array>
#include <string_view>
#include <vector>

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

// A tape table's fields by number, looked up once for a pass over many records rather than
// by name for every record.
struct FieldNumbers {
  explicit FieldNumbers(const Table& table);
  int tnum, title, star;
  std::array<int, 20> songs;
};

// The fields a tape table must have, with their types.
const std::vector<FieldNeed>& tape_fields();
// The fields a settings table must have.
const std::vector<FieldNeed>& settings_fields();

}  // namespace tapes
