// spoolchronicle-tool, the real binary on real tables: export and import back byte for
// byte, what import refuses and previews, the lock, init, find; GDAL as a CSV peer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dbf_peer.h"
#include "table_support.h"

namespace {

using table_testing::fixture;
using table_testing::read_bytes;
using table_testing::run_command;
using table_testing::TempDir;
using table_testing::write_bytes;

std::string tool(const std::string& arguments) {
  return run_command(std::string(SPOOL_TOOL) + " " + arguments + " </dev/null");
}

// The records of a table file as the table service takes them, flag bytes included,
// without the header: the counted ones, and whole ones past the count up to the last that
// is not blank (what an append cut short leaves).
std::string records_of(const std::string& path) {
  const std::string d = read_bytes(path);
  if (d.size() < 12) return "";
  const auto at = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(d[i])); };
  size_t count = at(4) | at(5) << 8 | at(6) << 16 | at(7) << 24;
  const size_t header = at(8) | at(9) << 8, record = at(10) | at(11) << 8;
  for (size_t n = count + 1; header + n * record <= d.size(); ++n)
    if (d.substr(header + (n - 1) * record, record).find_first_not_of(' ') != std::string::npos)
      count = n;
  return d.substr(header, count * record);
}

// The same table with no records: its header with a count of 0, and the end mark.
void empty_copy(const std::string& from, const std::string& to) {
  std::string d = read_bytes(from);
  const size_t header =
      static_cast<unsigned char>(d[8]) | static_cast<size_t>(static_cast<unsigned char>(d[9])) << 8;
  d = d.substr(0, header) + "\x1a";
  d.replace(4, 4, std::string(4, '\0'));
  write_bytes(to, d);
}

struct Catalogue {
  TempDir dir;
  std::string folder(const std::string& name) {
    std::filesystem::create_directories(dir.file(name));
    return dir.file(name);
  }
};

// The records of a table file as the table service takes them: the counted ones, and
// those past the count that hold data.
std::string records_taken(const std::string& path) {
  const Dos dos(std::map<std::string, std::string>{
      {"SPOOL_DRIVE_B", std::filesystem::path(path).parent_path().string()}});
  Table t(dos);
  if (!t.use("B:" + std::filesystem::path(path).filename().string(), {}, UseMode::read_shared))
    return "";
  const std::string d = read_bytes(path);
  const auto at = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(d[i])); };
  const size_t header = at(8) | at(9) << 8, record = at(10) | at(11) << 8;
  return d.substr(header, static_cast<size_t>(t.reccount()) * record);
}

// A copy of a table without its blank records (import passes a row with no value over).
void copy_without_blank_records(const std::string& from, const std::string& to) {
  std::string d = read_bytes(from);
  const auto at = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(d[i])); };
  const size_t count = at(4) | at(5) << 8 | at(6) << 16 | at(7) << 24;
  const size_t header = at(8) | at(9) << 8, record = at(10) | at(11) << 8;
  std::string kept;
  for (size_t n = 0; n < count && header + (n + 1) * record <= d.size(); ++n) {
    const std::string r = d.substr(header + n * record, record);
    if (r.find_first_not_of(' ', 1) != std::string::npos) kept += r;
  }
  const size_t left = kept.size() / record;
  for (size_t i = 0; i < 4; ++i) d[4 + i] = static_cast<char>((left >> (8 * i)) & 0xFF);
  write_bytes(to, d.substr(0, header) + kept + "\x1a");
}

// Export, then import into the same table emptied: the same records, byte for byte.
void expect_round_trip(const std::string& table, const std::string& format) {
  Catalogue c;
  const std::string from = c.folder("from"), to = c.folder("to");
  copy_without_blank_records(table, from + "/KESTREL.DAT");
  empty_copy(table, to + "/KESTREL.DAT");
  const std::string file = c.dir.file("tapes." + format);
  ASSERT_EQ(tool("export -C " + from + " --deleted --format " + format + " -o " + file), "");
  const std::string out = tool("import -C " + to + " --yes " + file);
  EXPECT_EQ(out.find("exit"), std::string::npos) << out;
  EXPECT_EQ(records_of(to + "/KESTREL.DAT"), records_taken(from + "/KESTREL.DAT"))
      << table << " " << format;
}

TEST(ToolRoundTrip, EveryOpenableFixtureComesBackByteForByte) {
  for (const char* name :
       {"tapes8_pydbf.DAT", "reordered_extra_pydbf.DAT", "empty_ogr.DAT", "empty_pydbf.DAT",
        "empty_shapelib.DAT", "odd_count_too_small.DAT", "odd_no_eof_marker.DAT"})
    for (const char* format : {"csv", "json"}) expect_round_trip(fixture(name), format);
}

#ifdef SPOOL_GENERATE
TEST(ToolRoundTrip, GeneratedCatalogueWithCodePage437Letters) {
  TempDir dir;
  ASSERT_EQ(
      run_command(std::string(SPOOL_GENERATE) + " 1000 " + dir.path() + " --no-csv >/dev/null"),
      "");
  const std::string table = dir.file("KESTREL.DAT");
  ASSERT_TRUE(std::filesystem::exists(table));
  for (const char* format : {"csv", "json"}) expect_round_trip(table, format);
}
#endif

// A number a peer wrote that is no number ("****", " 1a2") is exported as it stands and
// refused on the way back, by its line and column, and nothing is written.
TEST(ToolRoundTrip, NumbersThatAreNoNumbersAreRefusedByLine) {
  struct Case {
    const char* table;
    const char* refusal;
  };
  for (const Case& k :
       {Case{"tapes3_ogr_noeof.DAT", "t.csv:3:1: refused: TNUM: \"****\" is not a number"},
        Case{"odd_tnum_nondigits.DAT", "t.csv:4:1: refused: TNUM: \"1a2\" is not a number"}}) {
    Catalogue c;
    const std::string to = c.folder("to");
    empty_copy(fixture(k.table), to + "/KESTREL.DAT");
    const std::string before = read_bytes(to + "/KESTREL.DAT");
    const std::string csv = c.dir.file("t.csv");
    std::filesystem::copy_file(fixture(k.table), c.dir.file("KESTREL.DAT"));
    ASSERT_EQ(tool("export -C " + c.dir.path() + " --deleted -o " + csv), "");
    const std::string out = tool("import -C " + to + " --yes " + csv);
    EXPECT_NE(out.find(k.refusal), std::string::npos) << out;
    EXPECT_NE(out.find("exit 256"), std::string::npos) << out;
    EXPECT_EQ(read_bytes(to + "/KESTREL.DAT"), before);
  }
}

class ToolImport : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = c.folder("cat");
    std::filesystem::copy_file(fixture("tapes8_pydbf.DAT"), folder + "/KESTREL.DAT");
    before = read_bytes(folder + "/KESTREL.DAT");
  }
  std::string import(const std::string& name, const std::string& text, const std::string& flags) {
    write_bytes(c.dir.file(name), text);
    return tool("import -C " + folder + " " + flags + " " + c.dir.file(name));
  }
  bool unchanged() { return read_bytes(folder + "/KESTREL.DAT") == before; }
  Catalogue c;
  std::string folder, before;
};

TEST_F(ToolImport, RefusedRowsAndUnconfirmedImportsWriteNothing) {
  struct Case {
    const char* file;
    const char* text;
    const char* flags;
    const char* expected;
    const char* status;
  };
  const Case cases[] = {
      {"a.csv", "tnum,Title,BOGUS\r\n1,x,y\r\n", "--yes", "unknown column \"BOGUS\"", "exit 512"},
      {"b.csv", "TNUM,TITLE\n12x,ok\n3,This title is far too long for thirty\n", "--yes",
       "b.csv:2:1: refused: TNUM: \"12x\" is not a number", "exit 256"},
      {"b.csv", "TNUM,TITLE\n12x,ok\n3,This title is far too long for thirty\n", "--yes",
       "b.csv:3:3: refused: TITLE: 37 characters, the field holds 30", "exit 256"},
      {"c.csv", "TNUM,TITLE\n2.5,ok\n", "--yes", "\"2.5\" is not a whole number", "exit 256"},
      {"d.csv", "TNUM,TITLE\n12345,ok\n", "--yes", "does not fit in 4 characters", "exit 256"},
      {"e.json", "[{\"TNUM\": 5, \"TITLE\": [1]}]", "--yes", "is no value for this field",
       "exit 256"},
      {"f.csv", "TNUM,TITLE\n5,New one\n", "", "not confirmed", "exit 256"},
      {"f.csv", "TNUM,TITLE\n5,New one\n", "--dry-run", "Nothing written (dry run)", ""},
      {"g.csv", "TNUM,TITLE\n5,\"unclosed\n6,x\n", "--yes",
       "g.csv:2:3: the quote that opens this cell is never closed", "exit 512"},
      {"q.csv", "TNUM,TITLE\n5,a\"b\n", "--yes", "q.csv:2:4: a quote within a cell", "exit 512"},
      {"s.csv", "TNUM;TITLE\n5;x\n", "--yes --delimiter ,",
       "s.csv:1:1: unknown column \"TNUM;TITLE\"; the columns known are TNUM, TITLE, STAR, SS11",
       "exit 512"},
      {"s.csv", "TNUM;TITLE\n5;x\n", "--yes --delimiter ,", "--delimiter ';'", "exit 512"},
      {"w.csv", "TNUM,Title,title\n5,a,b\n", "--yes", "w.csv:1:12: column \"title\" given twice",
       "exit 512"},
      {"w.csv", "Side one,SS13\na;b,c\n", "--yes",
       "w.csv:1:10: column \"SS13\" fills SS13, which column \"Side one\" fills too", "exit 512"},
      {"c.csv", "TNUM,TITLE\n5,a\x1b[2Jb\n", "--yes",
       "c.csv:2:3: refused: TITLE: an ESC has no place in a field", "exit 256"},
      {"c.csv", "TNUM,STAR\n5,a\tb\n", "--yes", "c.csv:2:3: refused: STAR: a tab has no place",
       "exit 256"},
      {"n.json", "[{\"TNUM\": 5,\n  \"SS11\": \"a\\u0000b\"}]", "--yes",
       "n.json:2:11: refused: SS11: a NUL has no place", "exit 256"},
      {"d.json", "[{\"TNUM\":1,\"Title\":\"a\",\"TITLE\":\"b\"}]", "--yes",
       "d.json:1:24: refused: column \"TITLE\" given twice in one object", "exit 256"},
      {"d.json", "[{\"TNUM\":1,\"Title\":\"a\"},{\"tnum\":2,\"TITLE\":\"b\"}]", "--dry-run",
       "Rows: 2; to add: 2", ""},
      {"t.csv", "TNUM,Tracks\n5,1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21\n",
       "--yes --songs tracks", "t.csv:2:3: refused: 21 songs, the two sides hold 20", "exit 256"},
      {"h.csv", "TNUM,TITLE\n5\n", "--yes", "h.csv:2:1: 1 cells, the header has 2", "exit 512"},
      {"i.json", "[{\"TNUM\": 5,", "--yes", "i.json:1:12: syntax error while parsing object key",
       "exit 512"},
  };
  for (const Case& k : cases) {
    const std::string out = import(k.file, k.text, k.flags);
    EXPECT_NE(out.find(k.expected), std::string::npos) << k.text << "\n" << out;
    if (*k.status != 0) {
      EXPECT_NE(out.find(k.status), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("exit"), std::string::npos) << out;
    }
    EXPECT_TRUE(unchanged()) << k.text;
  }
}

// A fault in the file's form is a message of its own form, for editors to jump to.
TEST_F(ToolImport, AFaultInTheFileIsOneLineThatStartsWithItsPlace) {
  const std::string out = import("u.csv", "TNUM,TITLE\n5,\"open\n6,x\n", "--yes");
  EXPECT_EQ(out,
            c.dir.file("u.csv") + ":2:3: the quote that opens this cell is never closed\nexit 512");
}

TEST_F(ToolImport, PreviewListsAdditionsDuplicatesAndLookAlikes) {
  const std::string text =
      "title,tnum,star\n"
      "Summer Hits,50,x\n"        // title already there
      "Fresh,3,y\n"               // number already there
      "\xC5\x8Ctake Tape,60,z\n"  // O with macron: not in code page 437
      "\"  Leading, blanks\",61,\n";
  const std::string out = import("p.csv", text, "--yes --skip-duplicates");
  EXPECT_NE(out.find("p.csv:2:1: already in the table (title): 50 Summer Hits, skipped"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("p.csv:3:1: already in the table (number): 3 Fresh, skipped"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("p.csv:4:1: look-alike: TITLE: \"\xC5\x8Ctake Tape\" as \"Otake Tape\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Added 2 tapes"), std::string::npos) << out;
  const std::string now = records_of(folder + "/KESTREL.DAT");
  ASSERT_EQ(now.size(), 11u * 665);
  const std::string added = now.substr(9 * 665);
  EXPECT_EQ(added.substr(1, 4), "  60");
  EXPECT_EQ(added.substr(5, 30), "Otake Tape                    ");
  EXPECT_EQ(added.substr(665 + 5, 30), "  Leading, blanks             ");
  // The table as it was is kept as a backup first.
  const auto backups = std::filesystem::directory_iterator(folder + "/BACKUP");
  ASSERT_NE(backups, std::filesystem::end(backups));
  EXPECT_EQ(read_bytes(backups->path()), before);
}

// Numbers are stored as "%*.*f" writes them, whichever way they are read; a look-alike or
// a character with no place is found again on every row that has it; a cell over two
// lines does not disturb the rows after it.
TEST_F(ToolImport, NumbersAndLookAlikesAreTheSameOnEveryRow) {
  const std::string text =
      "TNUM,TITLE,STAR\n"
      "7,\xC5\x8Cne,\xC5\x8C\n"
      "007,Two,\xC5\x8Cx\n"
      "0,,\n"
      " 42 ,Four,\n"
      "00012,Five,\n"
      "+5,Six,\n"
      "1e3,Seven,\n"
      "-0,Eight,\n";
  const std::string out = import("n.csv", text, "--yes");
  for (const char* line :
       {"n.csv:2:3: look-alike: TITLE: \"\xC5\x8Cne\" as \"One\"",
        "n.csv:2:7: look-alike: STAR: \"\xC5\x8C\" as \"O\"",
        "n.csv:3:9: look-alike: STAR: \"\xC5\x8Cx\" as \"Ox\"", "n.csv:5:1: to add: 42 Four",
        "n.csv:9:1: to add: 0 Eight", "Added 8 tapes"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  const std::string now = records_of(folder + "/KESTREL.DAT");
  ASSERT_EQ(now.size(), 17u * 665);
  const char* numbers[] = {"   7", "   7", "   0", "  42", "  12", "   5", "1000", "   0"};
  for (size_t r = 0; r < 8; ++r)
    EXPECT_EQ(now.substr((9 + r) * 665 + 1, 4), numbers[r]) << "row " << r;
  EXPECT_EQ(now.substr(10 * 665 + 5, 9), "Two      ");

  const std::string refused =
      import("r.csv", "TNUM,TITLE\n5,\xE6\xBC\xA2\n6,\"Two\nlines\"\n7,a\xE6\xBC\xA2\n", "--yes");
  for (const char* line :
       {"r.csv:2:3: refused: TITLE: \"\xE6\xBC\xA2\" has no place in code page 437",
        "r.csv:3:3: refused: TITLE: a line break has no place in a field",
        "r.csv:5:3: refused: TITLE: \"\xE6\xBC\xA2\" has no place in code page 437"})
    EXPECT_NE(refused.find(line), std::string::npos) << line << "\n" << refused;
  EXPECT_EQ(records_of(folder + "/KESTREL.DAT"), now);
}

// A spreadsheet's words: readable names in any case and spacing, the separator the
// header uses, songs in one cell; the readable export comes back the same; standard input.
TEST_F(ToolImport, ReadableNamesSeparatorsAndSongsInOneCell) {
  const std::string semi = import("s.csv",
                                  "no.;TITLE;artist;Tracks\n"
                                  "61;Semi;Band;\"One\nTwo; Three\"\n",
                                  "--yes --songs tracks");
  EXPECT_NE(semi.find("Added 1 tape"), std::string::npos) << semi;
  const std::string tabs = import("t.csv",
                                  "Number\tside 2 SONG 10\tSide One\tTitle\n"
                                  "62\tLast\tA;B\tTabbed\n",
                                  "--yes");
  EXPECT_NE(tabs.find("Added 1 tape"), std::string::npos) << tabs;
  const std::string now = records_of(folder + "/KESTREL.DAT");
  ASSERT_EQ(now.size(), 11u * 665);
  const std::string a = now.substr(9 * 665), b = now.substr(10 * 665);
  EXPECT_EQ(a.substr(1, 4), "  61");
  EXPECT_EQ(a.substr(35, 30), "Band                          ");
  const char* songs[] = {"One  ", "Two  ", "Three"};
  for (size_t s = 0; s < 3; ++s) EXPECT_EQ(a.substr(65 + 30 * s, 5), songs[s]);
  EXPECT_EQ(b.substr(5, 6), "Tabbed");
  EXPECT_EQ(b.substr(65, 2), "A ");
  EXPECT_EQ(b.substr(95, 2), "B ");
  EXPECT_EQ(b.substr(65 + 19 * 30, 4), "Last");
  // The web page's two columns of songs, one for each side.
  const std::string both = import("b.csv",
                                  "No.,Title,Side two,Side one\n"
                                  "63,Both,\"B1\nB2\",A1;A2\n",
                                  "--yes");
  EXPECT_NE(both.find("Added 1 tape"), std::string::npos) << both;
  const std::string sides = records_of(folder + "/KESTREL.DAT").substr(11 * 665);
  ASSERT_EQ(sides.size(), 665u);
  for (const auto& [field, song] : std::map<int, std::string>{
           {0, "A1"}, {1, "A2"}, {2, "  "}, {10, "B1"}, {11, "B2"}, {12, "  "}})
    EXPECT_EQ(sides.substr(65 + 30 * static_cast<size_t>(field), 2), song) << field;

  // Readable names out, and back in through standard input, into the table emptied.
  const std::string readable = c.dir.file("r.csv"), from = c.folder("from");
  copy_without_blank_records(folder + "/KESTREL.DAT", from + "/KESTREL.DAT");
  ASSERT_EQ(tool("export -C " + from + " --deleted --names readable -o " + readable), "");
  EXPECT_EQ(read_bytes(readable).substr(0, 32), "Number,Title,Artist,Side 1 Song ");
  const std::string to = c.folder("to");
  empty_copy(folder + "/KESTREL.DAT", to + "/KESTREL.DAT");
  const std::string out = run_command("cat " + readable + " | " + std::string(SPOOL_TOOL) +
                                      " import -C " + to + " --yes -");
  EXPECT_NE(out.find("(standard input):2:1: to add: 1 "), std::string::npos) << out;
  EXPECT_EQ(records_of(to + "/KESTREL.DAT"), records_of(from + "/KESTREL.DAT"));
}

// Another program cutting the file short while it is read: a clear error, nothing
// written, nothing left beside the table. (The file is large enough to be read for far
// longer than the cut takes to come once the tool has it open.)
TEST_F(ToolImport, AFileCutShortWhileReadIsAnErrorAndLeavesNothing) {
  std::string text = "TNUM,TITLE,STAR\n";
  for (int n = 0; n < 1000000; ++n) text += "5,A title of some length,An artist of some length\n";
  const std::string file = c.dir.file("big.csv");
  write_bytes(file, text);
  // The cut comes once the tool has the file open.
  const std::string out = run_command(
      "{ " + std::string(SPOOL_TOOL) + " import -C " + folder + " --yes " + file +
      " >/dev/null & p=$!; while kill -0 $p 2>/dev/null && ! ls -l /proc/$p/fd 2>/dev/null | "
      "grep -q big.csv; do sleep 0.01; done; truncate -s 100 " +
      file + "; wait $p; }");
  EXPECT_NE(out.find("big.csv: changed while it was read"), std::string::npos) << out;
  EXPECT_NE(out.find("exit 512"), std::string::npos) << out;
  EXPECT_TRUE(unchanged());
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);  // KESTREL.DAT alone: no spool file, no backup
}

// A number reads the same from a CSV cell, a JSON number and a JSON string: a sign,
// decimals and an exponent are taken, a negative zero is zero, other text is refused.
TEST_F(ToolImport, CsvAndJsonReadNumbersAlike) {
  struct Case {
    const char* text;
    bool json_number;  // also valid as a JSON number
    const char* verdict;
  };
  const Case cases[] = {
      {"-0", true, "to add: 0 x"},        {"-0.0", true, "to add: 0 x"},
      {"1e3", true, "to add: 1000 x"},    {"1E+3", true, "to add: 1000 x"},
      {"-12", true, "to add: -12 x"},     {"0x10", false, "\"0x10\" is not a number"},
      {"1e5", true, "does not fit in 4"}, {"1.5e0", true, "is not a whole number"},
  };
  for (const Case& k : cases) {
    std::vector<std::string> files = {
        "TNUM,TITLE\n" + std::string(k.text) + ",x\n",
        "[{\"TNUM\": \"" + std::string(k.text) + "\", \"TITLE\": \"x\"}]"};
    if (k.json_number)
      files.push_back("[{\"TNUM\": " + std::string(k.text) + ", \"TITLE\": \"x\"}]");
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string out = import(i == 0 ? "n.csv" : "n.json", files[i], "--dry-run");
      EXPECT_NE(out.find(k.verdict), std::string::npos) << files[i] << "\n" << out;
    }
  }
  EXPECT_TRUE(unchanged());
}

TEST_F(ToolImport, TheProgramHoldingTheTableMeansInUse) {
  const int fd = ::open((folder + "/KESTREL.DAT").c_str(), O_RDWR);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::string out = import("f.csv", "TNUM,TITLE\n5,New one\n", "--yes");
  EXPECT_NE(out.find("in use"), std::string::npos) << out;
  EXPECT_NE(out.find("exit 768"), std::string::npos) << out;
  // The commands that only read go on beside it, a dry run of an import among them.
  const std::string dry = import("f.csv", "TNUM,TITLE\n5,New one\n", "--dry-run");
  EXPECT_NE(dry.find("f.csv:2:1: to add: 5 New one\n"), std::string::npos) << dry;
  EXPECT_NE(dry.find("Nothing written (dry run).\n"), std::string::npos) << dry;
  EXPECT_EQ(dry.find("exit"), std::string::npos) << dry;
  EXPECT_NE(tool("export -C " + folder).find("Café Nights"), std::string::npos);
  EXPECT_NE(tool("find -C " + folder + " cafe").find("Café Nights"), std::string::npos);
  ::close(fd);
  EXPECT_TRUE(unchanged());
}

TEST(ToolExport, ReadsWithoutChangingAndMatchesGdal) {
  if (std::system("command -v ogr2ogr >/dev/null") != 0) GTEST_SKIP() << "no ogr2ogr";
  Catalogue c;
  const std::string folder = c.folder("cat");
  std::filesystem::copy_file(fixture("tapes8_pydbf.DAT"), folder + "/KESTREL.DAT");
  const auto stamp = std::filesystem::last_write_time(folder + "/KESTREL.DAT");
  const std::string ours = tool("export -C " + folder);
  EXPECT_EQ(read_bytes(folder + "/KESTREL.DAT"), read_bytes(fixture("tapes8_pydbf.DAT")));
  EXPECT_EQ(std::filesystem::last_write_time(folder + "/KESTREL.DAT"), stamp);
  // GDAL reads the same table (as a .dbf, its code page from the language byte) and
  // writes CSV of its own; both read back by Python's csv module give the same rows.
  std::filesystem::copy_file(fixture("tapes8_pydbf.DAT"), c.dir.file("tapes.dbf"));
  write_bytes(c.dir.file("ours.csv"), ours);
  ASSERT_EQ(run_command("ogr2ogr -f CSV " + c.dir.file("gdal.csv") + " " + c.dir.file("tapes.dbf")),
            "");
  const std::string compare = table_testing::run_python(c.dir.path(), R"(import csv, sys
d = sys.argv[1]
rows = lambda n: [[v.rstrip() for v in r] for r in csv.reader(open(d + '/' + n, encoding='utf-8', newline=''))]
a, b = rows('ours.csv'), rows('gdal.csv')
print('same' if a == b else 'differ\n%r\n%r' % (a, b))
)",
                                                        c.dir.path());
  EXPECT_EQ(compare, "same\n");
}

TEST(ToolFind, IgnoresCaseAndAccentsAndSaysWhere) {
  Catalogue c;
  const std::string folder = c.folder("cat");
  std::filesystem::copy_file(fixture("tapes8_pydbf.DAT"), folder + "/KESTREL.DAT");
  struct Case {
    const char* text;
    const char* expected;
  };
  for (const Case& k :
       {Case{"CAFE", "Café Nights                     Zoë & The Frères                title"},
        Case{"deja vu", "side 1 song 3"}, Case{"frères", "artist"},
        Case{"jalapeno", "side 2 song 1"}}) {
    const std::string out = tool("find -C " + folder + " '" + k.text + "'");
    EXPECT_NE(out.find(k.expected), std::string::npos) << k.text << "\n" << out;
  }
  EXPECT_EQ(tool("find -C " + folder + " 'Gone Tomorrow'"),  // marked deleted
            "no tape holds \"Gone Tomorrow\"\nexit 256");
  EXPECT_NE(tool("find -C " + folder + " sigma --json").find("\"MATCHED\": [\n   \"SS12\""),
            std::string::npos);
}

// The text sought is put in the table's code page as typed text is, so a character the
// code page lacks is sought as the look-alike the table holds; a text of nothing but
// blanks is refused.
TEST(ToolFind, SeeksTheTextAsTheTableStoresTypedText) {
  Catalogue c;
  const std::string folder = c.folder("cat");
  tool("init " + folder);
  write_bytes(c.dir.file("rows.csv"),
              "TNUM,TITLE,STAR\n1,Price EUR5,x\n2,\"\"\"Paradise\"\" Road\",y\n3,Paradise,z\n");
  ASSERT_NE(tool("import -C " + folder + " --yes " + c.dir.file("rows.csv")).find("Added 3"),
            std::string::npos);
  struct Case {
    const char* text;
    const char* found;  // a title in the answer, or "" for the tape not found
    const char* missed;
  };
  for (const Case& k : {Case{"\xE2\x82\xAC"
                             "5",
                             "Price EUR5", "Paradise"},
                        Case{"\xE2\x80\x9Cparadise\xE2\x80\x9D", "\"Paradise\" Road", "  3 "}}) {
    const std::string out = tool("find -C " + folder + " '" + k.text + "'");
    EXPECT_NE(out.find(k.found), std::string::npos) << k.text << "\n" << out;
    EXPECT_EQ(out.find(k.missed), std::string::npos) << k.text << "\n" << out;
  }
  for (const char* blank : {"''", "' '", "'  \t'"}) {
    const std::string out = tool("find -C " + folder + " " + blank);
    EXPECT_NE(out.find("not an empty or blank one"), std::string::npos) << blank << "\n" << out;
    EXPECT_NE(out.find("exit 512"), std::string::npos) << blank << "\n" << out;
  }
}

// The fields are searched along the record in one go: a text is found only where it lies
// wholly in one field, at either end of the stretch searched too, and each field it is
// in is named in the fields' order.
TEST(ToolFind, FindsATextOnlyWithinOneField) {
  Catalogue c;
  const std::string folder = c.folder("cat");
  tool("init " + folder);
  const std::string full_title = std::string(25, 'a') + "Radio";  // the whole width
  std::string header = "TNUM,TITLE,STAR", row = "1," + full_title + ",Valley Band";
  for (int side = 1; side <= 2; ++side)
    for (int song = 1; song <= 10; ++song) {
      header += ",SS" + std::to_string(side) + std::to_string(song);
      row += side == 2 && song == 10  ? "," + std::string(24, 'x') + "Marrow"
             : side == 1 && song == 1 ? ",Marrow Road Marrow"
                                      : ",";
    }
  write_bytes(c.dir.file("rows.csv"), header + "\n" + row + "\n");
  ASSERT_NE(tool("import -C " + folder + " --yes " + c.dir.file("rows.csv")).find("Added 1"),
            std::string::npos);
  struct Case {
    const char* text;
    const char* where;  // "" for not found
  };
  for (const Case& k :
       {Case{"radiovalley", ""}, Case{"radio valley", ""}, Case{"aaradio", "title"},
        Case{"valley band", "artist"}, Case{"marrow", "side 1 song 1, side 2 song 10"},
        Case{"xmarrow", "side 2 song 10"}, Case{"road marrow", "side 1 song 1"}}) {
    const std::string out = tool("find -C " + folder + " '" + k.text + "'");
    if (*k.where == '\0')
      EXPECT_NE(out.find("exit 256"), std::string::npos) << k.text << "\n" << out;
    else
      EXPECT_NE(out.find(std::string(k.where) + "\n"), std::string::npos) << k.text << "\n" << out;
  }
}

TEST(ToolInit, MakesACatalogueAndNeverOverwrites) {
  TempDir dir;
  const std::string folder = dir.file("new");
  EXPECT_NE(tool("init " + folder).find("made " + folder + "/KESTREL.DAT"), std::string::npos);
  EXPECT_EQ(read_bytes(folder + "/KESTREL.DAT"),
            read_bytes(std::string(SPOOL_SOURCE_DIR) + "/data/KESTREL.DAT"));
  write_bytes(folder + "/colour.set", "mine");
  std::filesystem::remove(folder + "/COLOUR.SET");
  EXPECT_NE(tool("init " + folder).find("kept " + folder + "/COLOUR.SET"), std::string::npos);
  EXPECT_EQ(read_bytes(folder + "/colour.set"), "mine");
  EXPECT_FALSE(std::filesystem::exists(folder + "/COLOUR.SET"));
  EXPECT_EQ(tool("export -C " + folder),
            "TNUM,TITLE,STAR,SS11,SS12,SS13,SS14,SS15,SS16,SS17,SS18,"
            "SS19,SS110,SS21,SS22,SS23,SS24,SS25,SS26,SS27,SS28,"
            "SS29,SS210\r\n");
}

TEST(ToolUsage, BadUsageIsStatusTwo) {
  EXPECT_NE(tool("export --format xml").find("exit 512"), std::string::npos);
  EXPECT_NE(tool("--drive 12 export").find("exit 512"), std::string::npos);
  EXPECT_NE(tool("export -C /nonexistent/folder").find("/nonexistent/folder: no such folder"),
            std::string::npos);
  EXPECT_NE(tool("-C /etc/passwd export").find("/etc/passwd: not a folder"), std::string::npos);
  EXPECT_NE(tool("-C /tmp exprot").find("exprot: no such command (the commands: export,"),
            std::string::npos);
  EXPECT_EQ(tool("export --help").find("\nexit "), std::string::npos);
}

}  // namespace
