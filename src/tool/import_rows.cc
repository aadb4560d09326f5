#include "tool/import_rows.h"

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tool/csv.h"
#include "tool/tool.h"

namespace tool {
namespace {

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(kBadUsage, path + ": cannot be opened");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw ToolError(kBadUsage, path + ": cannot be read");
  return text.str();
}

ImportFile from_csv(const std::string& path, const std::string& text) {
  std::string error;
  std::vector<CsvRow> rows = read_csv(text, error);
  if (!error.empty()) throw ToolError(kBadUsage, path + ": " + error);
  ImportFile file;
  if (rows.empty()) throw ToolError(kBadUsage, path + ": no header row");
  file.columns = std::move(rows.front().cells);
  for (size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].cells.size() != file.columns.size()) {
      throw ToolError(kBadUsage, path + ":" + std::to_string(rows[r].line) + ": " +
                                     std::to_string(rows[r].cells.size()) +
                                     " cells, the header has " +
                                     std::to_string(file.columns.size()));
    }
    ImportRow row;
    row.line = rows[r].line;
    for (std::string& cell : rows[r].cells)
      row.cells.push_back(Cell{Cell::string, std::move(cell)});
    file.rows.push_back(std::move(row));
  }
  return file;
}

// The line each element of the top-level array starts on, for the messages. The text is
// already known to be valid JSON, so only strings and nesting need watching.
std::vector<long> element_lines(const std::string& text) {
  std::vector<long> lines;
  long line = 1;
  int depth = 0;
  bool in_string = false;
  bool expecting = false;  // at depth 1, before the next element
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (depth == 1 && expecting && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ']') {
      lines.push_back(line);
      expecting = false;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth == 1) expecting = true;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 1) {
      expecting = true;
    }
  }
  return lines;
}

Cell cell_of(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return {Cell::null, ""};
    case nlohmann::json::value_t::string:
      return {Cell::string, value.get<std::string>()};
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return {Cell::number, value.dump()};
    case nlohmann::json::value_t::boolean:
      return {Cell::boolean, value.get<bool>() ? "true" : "false"};
    default:
      return {Cell::other, value.dump()};
  }
}

ImportFile from_json(const std::string& path, const std::string& text) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw ToolError(kBadUsage, path + ": " + e.what());
  }
  if (!document.is_array()) throw ToolError(kBadUsage, path + ": not an array of tapes");
  const std::vector<long> lines = element_lines(text);
  ImportFile file;
  std::map<std::string, size_t> column_of;
  for (size_t r = 0; r < document.size(); ++r) {
    const long line = r < lines.size() ? lines[r] : 0;
    if (!document[r].is_object())
      throw ToolError(kBadUsage, path + ":" + std::to_string(line) + ": not an object");
    ImportRow row;
    row.line = line;
    for (const auto& [key, value] : document[r].items()) {
      auto [it, added] = column_of.emplace(key, file.columns.size());
      if (added) file.columns.push_back(key);
      if (row.cells.size() <= it->second) row.cells.resize(it->second + 1);
      row.cells[it->second] = cell_of(value);
    }
    file.rows.push_back(std::move(row));
  }
  for (ImportRow& row : file.rows) row.cells.resize(file.columns.size());
  return file;
}

}  // namespace

ImportFile read_import_file(const std::string& path) {
  const std::string text = read_whole(path);
  const size_t first = text.find_first_not_of(" \t\r\n");
  const bool json = (path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0) ||
                    (first != std::string::npos && text[first] == '[');
  return json ? from_json(path, text) : from_csv(path, text);
}

}  // namespace tool
