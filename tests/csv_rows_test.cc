// The import's CSV reader: the csv-spectrum cases, and random texts read in random pieces
// against libcsv's strict reading of them (the reader import had before), row for row and
// fault for fault.
#include "tool/shared/csv_rows.h"

#include <csv.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "table_support.h"
#include "tool/shared/import_source.h"

namespace {

using table_testing::TempDir;
using table_testing::write_bytes;
using Rows = std::vector<std::vector<std::string>>;

struct Read {
  bool fault = false;
  Rows rows;  // the header first
};

// The text read by the import's reader, in pieces of `piece` bytes.
Read read_rows(const TempDir& dir, const std::string& text, size_t piece) {
  const std::string path = dir.file("t.csv");
  write_bytes(path, text);
  tool::ImportFile::Source source;
  source.name = path;
  source.fd = ::open(path.c_str(), O_RDONLY);
  source.regular = true;
  source.size = static_cast<off_t>(text.size());
  source.piece_size = piece;
  Read read;
  read.rows.emplace_back();
  try {
    tool::read_csv_rows(
        source, ',',
        [&](const std::string& name, tool::Position) {
          read.rows[0].push_back(name);
          return tool::kLongestCell;
        },
        [&](const tool::ImportRow& row) {
          std::vector<std::string> cells;
          for (const tool::Cell& c : row.cells) cells.push_back(c.text);
          read.rows.push_back(cells);
        });
  } catch (const tool::ToolError&) {
    read.fault = true;
  }
  ::close(source.fd);
  if (read.fault) read.rows.clear();
  return read;
}

// The same text as libcsv reads it strictly: rows ended by CR, LF and CRLF, empty ones
// passed over, every row after the first of the first's number of cells.
struct Oracle {
  Rows rows;
  std::vector<std::string> cells;
  bool text = false;
  static void cell(void* data, size_t size, void* self) {
    auto& o = *static_cast<Oracle*>(self);
    o.cells.emplace_back(static_cast<const char*>(data), size);
    o.text = o.text || size > 0;
  }
  static void row(int, void* self) {
    auto& o = *static_cast<Oracle*>(self);
    if (o.text || o.cells.size() > 1) o.rows.push_back(o.cells);
    o.cells.clear();
    o.text = false;
  }
};
int no_space(unsigned char) { return 0; }

Read libcsv_rows(const std::string& text) {
  csv_parser p{};
  csv_init(&p, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL);
  csv_set_space_func(&p, no_space);
  Oracle o;
  Read read;
  read.fault =
      csv_parse(&p, text.data(), text.size(), Oracle::cell, Oracle::row, &o) != text.size() ||
      csv_fini(&p, Oracle::cell, Oracle::row, &o) != 0 || o.rows.empty();
  csv_free(&p);
  for (const auto& r : o.rows) read.fault = read.fault || r.size() != o.rows[0].size();
  if (!read.fault) read.rows = o.rows;
  return read;
}

TEST(CsvRows, TheSpectrumCases) {
  struct Case {
    const char* name;
    std::string text;
    Rows rows;
  };
  const Case cases[] = {
      {"comma_in_quotes",
       "first,last,address,city,zip\nJohn,Doe,120 any st.,\"Anytown, WW\",08123\n",
       {{"first", "last", "address", "city", "zip"},
        {"John", "Doe", "120 any st.", "Anytown, WW", "08123"}}},
      {"empty", "a,b,c\n1,\"\",\"\"\n2,3,4\n", {{"a", "b", "c"}, {"1", "", ""}, {"2", "3", "4"}}},
      {"empty_crlf",
       "a,b,c\r\n1,\"\",\"\"\r\n2,3,4\r\n",
       {{"a", "b", "c"}, {"1", "", ""}, {"2", "3", "4"}}},
      {"escaped_quotes",
       "a,b\n1,\"ha \"\"ha\"\" ha\"\n3,4\n",
       {{"a", "b"}, {"1", "ha \"ha\" ha"}, {"3", "4"}}},
      {"json",
       "key,val\n1,\"{\"\"type\"\": \"\"Point\"\", \"\"coordinates\"\": [102.0, 0.5]}\"\n",
       {{"key", "val"}, {"1", "{\"type\": \"Point\", \"coordinates\": [102.0, 0.5]}"}}},
      {"newlines",
       "a,b,c\n1,2,3\n\"Once upon \na time\",5,6\n7,8,9\n",
       {{"a", "b", "c"}, {"1", "2", "3"}, {"Once upon \na time", "5", "6"}, {"7", "8", "9"}}},
      {"newlines_crlf",
       "a,b,c\r\n1,2,3\r\n\"Once upon \r\na time\",5,6\r\n7,8,9\r\n",
       {{"a", "b", "c"}, {"1", "2", "3"}, {"Once upon \r\na time", "5", "6"}, {"7", "8", "9"}}},
      {"quotes_and_newlines",
       "a,b\n1,\"ha \n\"\"ha\"\" \nha\"\n3,4\n",
       {{"a", "b"}, {"1", "ha \n\"ha\" \nha"}, {"3", "4"}}},
      {"simple", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
      {"simple_crlf", "a,b,c\r\n1,2,3\r\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
      {"utf8",
       "a,b,c\n1,2,3\n4,5,\xca\xa4\n",
       {{"a", "b", "c"}, {"1", "2", "3"}, {"4", "5", "\xca\xa4"}}},
      {"location_coordinates",
       "Contact Phone Number,Cities,Datacenter,Country\n"
       "1-800-555-1234,\"Los Angeles, New York\",\"Sydney, Melbourne\",Australia\n",
       {{"Contact Phone Number", "Cities", "Datacenter", "Country"},
        {"1-800-555-1234", "Los Angeles, New York", "Sydney, Melbourne", "Australia"}}},
  };
  TempDir dir;
  for (const Case& k : cases) {
    for (size_t piece : {size_t{1}, size_t{3}, size_t{1} << 20}) {
      const Read read = read_rows(dir, k.text, piece);
      EXPECT_FALSE(read.fault) << k.name;
      EXPECT_EQ(read.rows, k.rows) << k.name << " in pieces of " << piece;
    }
  }
}

TEST(CsvRows, RandomTextsReadAsLibcsvReadsThem) {
  std::mt19937 random(20270103);
  const std::vector<std::string> letters = {"a",    "b",  " ",  ",",    ",",        "\"", "\"",
                                            "\"\"", "\r", "\n", "\r\n", "\xc3\xa9", "\t", ";"};
  TempDir dir;
  int faults = 0, cases = 0;
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    const size_t length = random() % 30;
    for (size_t i = 0; i < length; ++i) text += letters[random() % letters.size()];
    const Read expected = libcsv_rows(text);
    const Read read = read_rows(dir, text, 1 + random() % 8);
    EXPECT_EQ(read.fault, expected.fault) << "[" << text << "]";
    EXPECT_EQ(read.rows, expected.rows) << "[" << text << "]";
    faults += expected.fault;
    ++cases;
  }
  // Both kinds were met often.
  EXPECT_GT(faults, cases / 10);
  EXPECT_LT(faults, cases * 9 / 10);
}

}  // namespace
