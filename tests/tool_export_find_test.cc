// spoolchronicle-tool export and find against what must come out: values that need the
// formats' escapes read back by Python's csv and json, the orders against sorted lists,
// and find at the edges of the table and of its work slices.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dbf_peer.h"
#include "layout/tape_layout.h"
#include "table_support.h"

namespace {

using table_testing::fixture;
using table_testing::read_bytes;
using table_testing::run_command;
using table_testing::TempDir;

std::string tool(const std::string& arguments) {
  return run_command(std::string(SPOOL_TOOL) + " " + arguments + " </dev/null");
}

// Puts `fields` (name, bytes) into record `recno` of the tape table in `folder`, appending
// a record when `recno` is 0.
void put(const std::string& folder, long recno,
         const std::vector<std::pair<std::string, std::string>>& fields) {
  const Dos dos(std::map<std::string, std::string>{{"SPOOL_DRIVE_B", folder}});
  Table t(dos);
  ASSERT_TRUE(t.use("B:KESTREL.DAT", tapes::tape_fields(), UseMode::plain));
  if (recno == 0)
    t.append_blank();
  else
    t.go_to(recno);
  for (const auto& [name, bytes] : fields) t.put(t.field(name), bytes);
  t.close();
}

std::string empty_catalogue(const TempDir& dir) {
  std::filesystem::copy_file(std::string(SPOOL_SOURCE_DIR) + "/data/KESTREL.DAT",
                             dir.file("KESTREL.DAT"));
  return dir.path();
}

// Line breaks (a line feed or a return alone too), commas, quotes and every control byte
// but NUL, which the import refuses, put into the table directly: Python's csv and json
// read back the values as stored.
TEST(ToolExportValues, EscapesReadBackByPython) {
  TempDir dir;
  const std::string folder = empty_catalogue(dir);
  std::string low1, low2;
  for (char c = 0x01; c <= 0x10; ++c) low1 += c;
  for (char c = 0x11; c <= 0x1F; ++c) low2 += c;
  put(folder, 0,
      {{"TNUM", "   7"},
       {"TITLE", "line\nbreak, \"quoted\"\r\n"},
       {"STAR", low1},
       {"SS11", low2},
       {"SS12", "  lead, \\ back"},
       {"SS13", "line feed\nalone"},
       {"SS14", "return\ralone"}});
  ASSERT_EQ(tool("export -C " + folder + " -o " + dir.file("t.csv")), "");
  ASSERT_EQ(tool("export --format json -C " + folder + " -o " + dir.file("t.json")), "");
  const std::string compare = table_testing::run_python(dir.path(), R"(import csv, json, sys
d = sys.argv[1]
want = {'TNUM': '7', 'TITLE': 'line\nbreak, "quoted"\r\n', 'STAR': ''.join(map(chr, range(1, 17))),
        'SS11': ''.join(map(chr, range(17, 32))), 'SS12': '  lead, \\ back',
        'SS13': 'line feed\nalone', 'SS14': 'return\ralone'}
rows = list(csv.DictReader(open(d + '/t.csv', encoding='utf-8', newline='')))
tapes = json.load(open(d + '/t.json', encoding='utf-8'))
got_csv = {k: v for k, v in rows[0].items() if v != ''} if len(rows) == 1 else rows
got_json = {k: v for k, v in tapes[0].items() if v not in ('', None)} if len(tapes) == 1 else tapes
if 'TNUM' in got_json: got_json['TNUM'] = str(got_json['TNUM'])
print('same' if got_csv == want and got_json == want else 'differ\n%r\n%r' % (got_csv, got_json))
)",
                                                        dir.path());
  EXPECT_EQ(compare, "same\n");
}

// The orders: titles as their bytes compare (capitals first, equal ones in record order),
// numbers in numeric order, as the program's indexes keep them.
TEST(ToolExportValues, OrdersByTitleAndNumber) {
  TempDir dir;
  const std::string folder = empty_catalogue(dir);
  const std::vector<std::pair<const char*, const char*>> tapes = {
      {"  12", "beta"}, {"   3", "Beta"}, {"   1", "alpha"}, {" 100", "beta"}, {"   9", "Alpha"}};
  for (const auto& [tnum, title] : tapes) put(folder, 0, {{"TNUM", tnum}, {"TITLE", title}});
  const auto rows = [&](const std::string& order) {
    const std::string csv = tool("export -C " + folder + " --order " + order);
    std::vector<std::string> out;
    size_t at = csv.find("\r\n") + 2;
    for (size_t end; (end = csv.find("\r\n", at)) != std::string::npos; at = end + 2) {
      const std::string row = csv.substr(at, end - at);
      out.push_back(row.substr(0, row.find(',', row.find(',') + 1)));
    }
    return out;
  };
  EXPECT_EQ(rows("title"),
            (std::vector<std::string>{"9,Alpha", "3,Beta", "1,alpha", "12,beta", "100,beta"}));
  EXPECT_EQ(rows("number"),
            (std::vector<std::string>{"1,alpha", "3,Beta", "9,Alpha", "12,beta", "100,beta"}));
  EXPECT_EQ(rows("record"),
            (std::vector<std::string>{"12,beta", "3,Beta", "1,alpha", "100,beta", "9,Alpha"}));
}

// find sees the last record, a text that starts at a field's second character, and (in a
// generated table of several work slices) the first record past a slice's end.
TEST(ToolFindEdges, LastRecordsSecondCharactersAndSliceEnds) {
  TempDir dir;
  std::filesystem::copy_file(fixture("tapes8_pydbf.DAT"), dir.file("KESTREL.DAT"));
  put(dir.path(), 0, {{"TNUM", "  90"}, {"TITLE", "Xylophone Dreams"}});
  struct Case {
    const char* text;
    const char* found;  // "" for none
  };
  for (const Case& k :
       {Case{"xylophone", "  90  Xylophone Dreams"}, Case{"ylophone", "  90  Xylophone Dreams"},
        Case{"lophone dreams", "  90  Xylophone Dreams"}, Case{"ylophonex", ""}}) {
    const std::string out = tool("find -C " + dir.path() + " '" + k.text + "'");
    if (*k.found == 0) {
      EXPECT_EQ(out, "no tape holds \"" + std::string(k.text) + "\"\nexit 256") << k.text;
    } else {
      EXPECT_NE(out.find(k.found), std::string::npos) << k.text << "\n" << out;
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << k.text << "\n" << out;
    }
  }
#ifdef SPOOL_GENERATE
  TempDir big;
  ASSERT_EQ(
      run_command(std::string(SPOOL_GENERATE) + " 9000 " + big.path() + " --no-csv >/dev/null"),
      "");
  for (long recno : {4096L, 4097L, 8193L, 9000L}) {
    const std::string unique = "Quokka" + std::to_string(recno);
    put(big.path(), recno, {{"SS25", unique}});
    const std::string out = tool("find --json -C " + big.path() + " " + unique);
    EXPECT_NE(out.find("\"MATCHED\": [\n   \"SS25\""), std::string::npos) << recno << out;
    EXPECT_EQ(out.find("},"), std::string::npos) << recno << " found once\n" << out;
  }
#endif
}

// find folds "ß" as "ss", "æ" as "ae" and "œ" as "oe" (and their capitals), in the text
// and in the fields alike, in a table of code page 437 and in one of Windows 1252 (which
// alone has "Œ"); a field that ends in such a letter holds the text that ends in its two.
TEST(ToolFindEdges, LettersWrittenAsTwo) {
  struct Table {
    unsigned char language;
    std::vector<std::string> titles;  // in the code page
  };
  // "Straße", "Æsop's Fables", "Œuvre Complète", and a title that fills the field to
  // its last byte with "Strauß".
  const std::string strauss = "Der Rosenkavalier von Strau";
  const Table tables[] = {
      {0x01,
       {"Stra\xE1"
        "e",
        "\x92sop's Fables", "Dance Oeuvre", std::string(2, ' ') + strauss + "\xE1"}},
      {0x57,
       {"Stra\xDF"
        "e",
        "\xC6sop's Fables", "\x8Cuvre Compl\xE8te", std::string(2, ' ') + strauss + "\xDF"}}};
  struct Case {
    const char* text;
    std::vector<std::string> found;  // the titles, in UTF-8, in record order
  };
  const std::string rosen = std::string(2, ' ') + strauss + "\xC3\x9F";
  for (const Table& t : tables) {
    TempDir dir;
    empty_catalogue(dir);
    {
      std::fstream f(dir.file("KESTREL.DAT"), std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(29);
      f.put(static_cast<char>(t.language));
    }
    for (const std::string& title : t.titles) put(dir.path(), 0, {{"TITLE", title}});
    const std::string oeuvre = t.language == 0x57 ? "\xC5\x92uvre Compl\xC3\xA8te" : "Dance Oeuvre";
    for (const Case& k :
         {Case{"strasse",
               {"Stra\xC3\x9F"
                "e"}},
          Case{"STRA\xC3\x9F"
               "E",
               {"Stra\xC3\x9F"
                "e"}},
          Case{"aesop", {"\xC3\x86sop's Fables"}}, Case{"\xC3\xA6sop", {"\xC3\x86sop's Fables"}},
          Case{"oeuvre", {oeuvre}}, Case{"strauss", {rosen}}, Case{"straus", {rosen}},
          Case{"ss",
               {"Stra\xC3\x9F"
                "e",
                rosen}},
          Case{"strase", {}}}) {
      const std::string out = tool("find --json -C " + dir.path() + " '" + k.text + "'");
      std::vector<std::string> titles;
      for (size_t at = out.find("\"TITLE\": \""); at != std::string::npos;
           at = out.find("\"TITLE\": \"", at + 1)) {
        const size_t from = at + 10;
        titles.push_back(out.substr(from, out.find('"', from) - from));
      }
      EXPECT_EQ(titles, k.found) << int{t.language} << " " << k.text << "\n" << out;
    }
  }
}

}  // namespace
