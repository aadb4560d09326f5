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

// A row with no value (a blank record exported, a sheet's empty rows) is passed over with
// a line of the preview, and the rest added.
TEST_F(ImportEdges, RowsWithNoValueArePassedOver) {
  const Case cases[] = {
      {"l.csv", "TNUM,TITLE,STAR\n5,a,b\n,,\n,,\n", "--dry-run",
       "l.csv:3:1: no value: passed over\n", ""},
      {"l.csv", "TNUM,TITLE,STAR\n5,a,b\n,,\n,,\n", "--dry-run",
       "Rows: 3; to add: 1; passed over, with no value: 2; title", ""},
      {"e.json", "[{}, {\"TNUM\": null, \"TITLE\": \"\"}]", "--dry-run",
       "e.json:1:6: no value: passed over\n", ""},
      {"e.json", "[{}]", "--yes", "Nothing written: no tapes to add.", ""},
      // A row refused for what it has is refused, values or not.
      {"d.csv", "TNUM,DELETED\n,x\n", "--yes", "d.csv:2:2: refused: DELETED", "exit 256"},
  };
  expect_cases(*this, std::begin(cases), std::end(cases), true);
}

// The records a table file counts, without its header.
std::string records(const std::string& path) {
  const std::string d = read_bytes(path);
  const auto at = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(d[i])); };
  const size_t count = at(4) | at(5) << 8 | at(6) << 16 | at(7) << 24;
  const size_t header = at(8) | at(9) << 8, record = at(10) | at(11) << 8;
  return d.substr(header, count * record);
}

// The same table with `blank` records of blanks among its own (as an Add left with Esc
// leaves), or with none at all.
void write_table(const std::string& from, const std::string& to, int blank, bool empty) {
  std::string d = read_bytes(from);
  const auto at = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(d[i])); };
  const size_t header = at(8) | at(9) << 8, record = at(10) | at(11) << 8;
  std::string kept = empty ? "" : records(from);
  for (int b = 0; b < blank; ++b) kept.insert(b * 2 * record, std::string(record, ' '));
  const size_t count = kept.size() / record;
  for (size_t i = 0; i < 4; ++i) d[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  write_bytes(to, d.substr(0, header) + kept + "\x1a");
}

// Exporting a catalogue with blank records and importing it again gives every record but
// those.
TEST_F(ImportEdges, ARoundTripGivesEveryRecordButTheBlankOnes) {
  const std::string from = dir.file("from"), to = dir.file("to");
  // The fixture's records but its blank one.
  const std::string table = read_bytes(fixture("tapes8_pydbf.DAT")),
                    all = records(fixture("tapes8_pydbf.DAT"));
  const size_t width = static_cast<unsigned char>(table[10]) |
                       static_cast<size_t>(static_cast<unsigned char>(table[11])) << 8;
  std::string live;
  for (size_t r = 0; r < all.size(); r += width)
    if (all.substr(r, width).find_first_not_of(' ') != std::string::npos)
      live += all.substr(r, width);
  ASSERT_EQ(live.size() + width, all.size());
  for (const char* format : {"csv", "json"}) {
    std::filesystem::create_directories(from);
    std::filesystem::create_directories(to);
    write_table(fixture("tapes8_pydbf.DAT"), from + "/KESTREL.DAT", 3, false);
    write_table(fixture("tapes8_pydbf.DAT"), to + "/KESTREL.DAT", 0, true);
    const std::string file = dir.file(std::string("tapes.") + format);
    const std::string tool = std::string(SPOOL_TOOL);
    ASSERT_EQ(run_command(tool + " export -C " + from + " --deleted --format " + format + " -o " +
                          file + " </dev/null"),
              "");
    const std::string out =
        run_command(tool + " import -C " + to + " --yes " + file + " </dev/null");
    // The fixture has a blank record of its own.
    EXPECT_NE(out.find("passed over, with no value: 4"), std::string::npos) << out;
    EXPECT_EQ(out.find("exit"), std::string::npos) << out;
    EXPECT_EQ(records(to + "/KESTREL.DAT"), live) << format;
    std::filesystem::remove_all(from);
    std::filesystem::remove_all(to);
  }
}

// How many times `what` stands in `text`.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The preview lists the first hundred rows of each kind and counts the rest; --all lists
// them all.
TEST_F(ImportEdges, ThePreviewListsAHundredOfEachKind) {
  std::string text = "TNUM,TITLE\n";
  for (int n = 1; n <= 250; ++n)
    text += std::to_string(1000 + n) + ",Tape " + std::to_string(n) + "\n";
  for (int n = 1; n <= 120; ++n) text += "x,Bad\n";
  const std::string out = import("many.csv", text, "--dry-run");
  EXPECT_EQ(count_of(out, ": to add: "), 100u) << out;
  EXPECT_EQ(count_of(out, ": refused: "), 100u) << out;
  const std::string f = dir.file("many.csv");
  EXPECT_NE(out.find(f + ":101:1: to add: 1100 Tape 100\n" + f +
                     ":252:1: refused: TNUM: \"x\" is not a number\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nand 150 more rows to add (--all lists every row)\n"
                     "and 20 more refused rows (--all lists every row)\n"
                     "Rows: 370; to add: 250;"),
            std::string::npos)
      << out;
  const std::string all = import("many.csv", text, "--dry-run --all");
  EXPECT_EQ(count_of(all, ": to add: "), 250u);
  EXPECT_EQ(count_of(all, ": refused: "), 120u);
  EXPECT_EQ(all.find("more rows"), std::string::npos);
}

}  // namespace
