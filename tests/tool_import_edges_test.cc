// import's edges: what --songs may name, numbers no field holds, the hint an unknown column
// of songs gives, rows without a number, the header a spreadsheet's dBASE driver writes,
// and rows with no value at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dbf_peer.h"
#include "table_support.h"

namespace {

using table_testing::fixture;
using table_testing::read_bytes;
using table_testing::run_command;
using table_testing::TempDir;
using table_testing::write_bytes;

class ImportEdges : public ::testing::Test {
 public:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("cat"));
    std::filesystem::copy_file(fixture("tapes8_pydbf.DAT"), dir.file("cat/KESTREL.DAT"));
    before = read_bytes(dir.file("cat/KESTREL.DAT"));
  }
  std::string import(const std::string& name, const std::string& text, const std::string& flags) {
    write_bytes(dir.file(name), text);
    return run_command(std::string(SPOOL_TOOL) + " import -C " + dir.file("cat") + " " + flags +
                       " " + dir.file(name) + " </dev/null");
  }
  bool unchanged() { return read_bytes(dir.file("cat/KESTREL.DAT")) == before; }
  TempDir dir;
  std::string before;
};

struct Case {
  const char* file;
  const char* text;
  const char* flags;
  const char* expected;  // in the output, after the file's folder
  const char* status;    // "": done
};

void expect_cases(ImportEdges& t, const Case* begin, const Case* end, bool write_nothing) {
  for (const Case* k = begin; k != end; ++k) {
    const std::string out = t.import(k->file, k->text, k->flags);
    EXPECT_NE(out.find(k->expected), std::string::npos) << k->text << "\n" << out;
    if (*k->status != 0) {
      EXPECT_NE(out.find(k->status), std::string::npos) << k->text << "\n" << out;
    } else {
      EXPECT_EQ(out.find("exit"), std::string::npos) << k->text << "\n" << out;
    }
    if (write_nothing) {
      EXPECT_TRUE(t.unchanged()) << k->text;
    }
  }
}

TEST_F(ImportEdges, SongsNumbersAndUnknownColumns) {
  const Case cases[] = {
      // A --songs column that is one of the table's would empty every title.
      {"s.csv", "TNUM,Title\n5,a;b\n", "--yes --songs Title",
       "--songs Title: the column of TITLE, not one of songs", "exit 512"},
      {"s.csv", "TNUM,Side one\n5,a;b\n", "--yes --songs 'side one'",
       "--songs side one: a column of the table", "exit 512"},
      // A number no double holds is the row's refusal at its place, as any other.
      {"n.json", "[{\"TNUM\": 1e400, \"TITLE\": \"x\"}]", "--yes",
       "n.json:1:11: refused: TNUM: \"1e400\" does not fit in 4 characters", "exit 256"},
      {"n.json", "[{\"TITLE\": \"x\",\n \"STAR\": \"x\", \"TNUM\": -2E+999}]", "--yes",
       "n.json:2:23: refused: TNUM: \"-2E+999\" does not fit", "exit 256"},
      {"n.csv", "TNUM,TITLE\n1e999,x\n", "--yes",
       "n.csv:2:1: refused: TNUM: \"1e999\" does not fit in 4 characters", "exit 256"},
      {"n.json", "[{\"TNUM\": 1e40x}]", "--yes", "n.json:1:11: syntax error", "exit 512"},
      {"u.csv", "TNUM,Songs\n5,a;b\n", "--yes",
       "u.csv:1:6: unknown column \"Songs\"; the columns known are", "exit 512"},
      {"u.csv", "TNUM,Songs\n5,a;b\n", "--yes",
       "; a column of songs is named with --songs: --songs Songs", "exit 512"},
      {"u.csv", "TNUM,My tracks\n5,a;b\n", "--yes", "--songs 'My tracks'", "exit 512"},
      // A row without a number is tape 0, which no menu reaches: the preview says so.
      {"z.csv", "TNUM,TITLE\n,Nameless\n0,Zero\n77,Seven\n", "--dry-run",
       "z.csv:2:1: to add:  Nameless (no number: tape 0, which the program takes as no tape)\n",
       ""},
      {"z.csv", "TNUM,TITLE\n,Nameless\n0,Zero\n77,Seven\n", "--dry-run",
       "z.csv:3:1: to add: 0 Zero (no number: tape 0, which the program takes as no tape)\n", ""},
      {"z.csv", "TNUM,TITLE\n,Nameless\n0,Zero\n77,Seven\n", "--dry-run",
       "z.csv:4:1: to add: 77 Seven\n", ""},
  };
  expect_cases(*this, std::begin(cases), std::end(cases), true);
}

// A spreadsheet opening the table with its dBASE driver saves CSV whose header cells
// describe each field: NAME,TYPE,LENGTH[,DECIMALS] names the field NAME.
TEST_F(ImportEdges, HeaderCellsThatDescribeTheirFieldNameIt) {
  const Case cases[] = {
      {"d.csv", "\"TNUM,N,4,0\",\"TITLE,C,30\",\"STAR,C,30\"\r\n5,Five,Band\r\n", "--dry-run",
       "d.csv:2:1: to add: 5 Five\n", ""},
      {"d.csv", "\"tnum,n,4\";\"Title\"\n5;Five\n", "--dry-run", "d.csv:2:1: to add: 5 Five\n", ""},
      // Only that form: a name with a comma in it otherwise is as unknown as before.
      {"d.csv", "\"TNUM,N,x\",TITLE\n5,Five\n", "--dry-run", "unknown column \"TNUM,N,x\"",
       "exit 512"},
      {"d.csv", "\"TNUM,N,4,0\",\"TNUM\"\n5,6\n", "--dry-run",
       "d.csv:1:14: column \"TNUM\" given twice", "exit 512"},
  };
  expect_cases(*this, std::begin(cases), std::end(cases), true);
}

}  // namespace
