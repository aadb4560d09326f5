#include "tool/shared/column_names.h"

#include "common/basics.h"
#include "layout/tape_layout.h"

namespace tool {
namespace {

bool is_song(std::string_view name) {
  for (std::string_view song : tapes::songs)
    if (song == name) return true;
  return false;
}

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A header cell as a spreadsheet's dBASE driver writes it, NAME,TYPE,LENGTH[,DECIMALS]
// ("TNUM,N,4,0", "TITLE,C,30"): the field's name alone. Any other name as it is.
std::string_view described_field(std::string_view name) {
  const auto digits = [](std::string_view part, size_t most) {
    return !part.empty() && part.size() <= most &&
           part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const size_t first = name.find(',');
  if (first == std::string_view::npos || first == 0) return name;
  const std::string_view field = name.substr(0, first);
  for (char c : field)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return name;
  std::string_view rest = name.substr(first + 1);
  if (rest.size() < 3 || !letter(rest[0]) || rest[1] != ',') return name;
  rest.remove_prefix(2);
  const size_t comma = rest.find(',');
  if (!digits(rest.substr(0, comma), 3)) return name;
  if (comma != std::string_view::npos && !digits(rest.substr(comma + 1), 2)) return name;
  return field;
}

}  // namespace

std::string column_key(std::string_view name) {
  std::string key;
  for (char c : described_field(name))
    if (c != ' ' && c != '\t') key += ascii_lower(c);
  return key;
}

std::string readable_name(std::string_view field) {
  if (field == "TNUM") return "Number";
  if (field == "TITLE") return "Title";
  if (field == "STAR") return "Artist";
  if (is_song(field)) {
    // SS11 ... SS110, SS21 ... SS210: the side, then the song's place on it.
    return "Side " + std::string(field.substr(2, 1)) + " Song " + std::string(field.substr(3));
  }
  return std::string(field);
}

ColumnMeaning column_meaning(const Table& table, std::string_view name) {
  const std::string key = column_key(name);
  if (key == "sideone") return {ColumnMeaning::side_one, -1};
  if (key == "sidetwo") return {ColumnMeaning::side_two, -1};
  const std::string_view number = key == "no." ? "number" : std::string_view(key);
  for (int f = 0; f < table.field_count(); ++f) {
    const std::string& field = table.field_spec(f).name;
    if (column_key(field) == number || column_key(readable_name(field)) == number)
      return {ColumnMeaning::a_field, f};
  }
  return {};
}

std::string known_columns(const Table& table) {
  std::string names, readable;
  bool songs = false;
  for (int f = 0; f < table.field_count(); ++f) {
    const std::string& field = table.field_spec(f).name;
    if (is_song(field)) {
      if (songs) continue;
      songs = true;
      names += names.empty() ? "" : ", ";
      names += "SS11 ... SS110, SS21 ... SS210";
      readable += ", Side 1 Song 1 ... Side 2 Song 10, Side one, Side two";
      continue;
    }
    names += names.empty() ? "" : ", ";
    names += field;
    if (readable_name(field) != field) readable += ", " + readable_name(field);
    if (field == "TNUM") readable += ", No.";
  }
  return names + ", DELETED" + (readable.empty() ? "" : "; or readable: " + readable.substr(2)) +
         " (any case, any spacing)";
}

}  // namespace tool
