// The import's CSV reader: the csv-spectrum cases, and random texts read in random pieces
// against libcsv's strict reading of them (the reader import had before), row for row and
// fault for fault (the fuzz target csv does the same with the inputs libFuzzer makes).

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fuzz/csv_oracle.h"
#include "table_support.h"

namespace {

using table_testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;
using csv_oracle::Read;

Read read_rows(const TempDir& dir, const std::string& text, size_t piece) {
  return csv_oracle::import_rows(dir.file("t.csv"), text, piece);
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

// The delimiter is told from the whole header row, and a byte order mark passed over,
// however short the first pieces of the file are (a pipe's may be).
TEST(CsvRows, TheHeaderIsReadWholeWhateverThePieces) {
  TempDir dir;
  const std::string text = "\xEF\xBB\xBF\"a;\";b\tc;d\r\n1;2\t3;4\r\n";
  const Rows expected = {{"a;", "b\tc", "d"}, {"1", "2\t3", "4"}};
  for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{1} << 20}) {
    const Read read = csv_oracle::import_rows(dir.file("h.csv"), text, piece, 0);
    EXPECT_FALSE(read.fault) << piece;
    EXPECT_EQ(read.rows, expected) << piece;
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
    const Read expected = csv_oracle::libcsv_rows(text);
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
