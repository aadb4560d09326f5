// Other .DBF software and the whole program. A catalogue the program wrote (adds with code
// page 437 text, an update, a delete with its pack) is read alike by python3-dbfread and
// GDAL's ogrinfo, and as the table service reads it. Tables other software wrote, with code
// page 437 text, deleted records, another field order and fields the program does not
// know, are edited and packed by the program with every other field kept as it was; so are
// a shapelib table in Windows ANSI 1252 and a dbffile table that names no code page, each
// read back by the software that wrote it. Each test skips itself when its peer is not
// installed.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/cp437.h"
#include "common/utf8.h"
#include "dbf_peer.h"
#include "scenario.h"
#include "tools/harness.h"

using table_testing::run_command;
using table_testing::run_python;

namespace {

bool have(const char* check) { return std::system(check) == 0; }

std::string utf8(std::string_view cp437) {
  std::string out;
  for (unsigned char b : cp437) append_utf8(out, cp437_to_unicode(b));
  return out;
}

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

// The live records as ogrinfo prints them, one line each: the values in field order, "|"
// between them, "(null)" for what it holds as null.
std::string ogr_lines(const std::string& ogrinfo) {
  std::string out, line;
  bool in_feature = false;
  std::istringstream in(ogrinfo);
  while (std::getline(in, line)) {
    if (line.rfind("OGRFeature(", 0) == 0) {
      if (in_feature) out += "\n";
      in_feature = true;
      continue;
    }
    const size_t eq = line.find(") = ");
    if (in_feature && eq != std::string::npos) {
      if (out.size() && out.back() != '\n') out += "|";
      out += line.substr(eq + 4);
    }
  }
  return in_feature ? out + "\n" : out;
}

// The same from the table service's reading.
std::string service_lines(const harness::TableRead& t) {
  std::string out;
  for (const std::string& r : t.records) {
    if (r[0] == '*') continue;
    size_t at = 1;
    for (size_t f = 0; f < t.widths.size(); ++f) {
      const std::string v = trimmed(r.substr(at, static_cast<size_t>(t.widths[f])));
      at += static_cast<size_t>(t.widths[f]);
      out += (f ? "|" : "") + (v.empty() ? "(null)" : utf8(v));
    }
    out += "\n";
  }
  return out;
}

}  // namespace

TEST(PeersRead, ACatalogueTheProgramWroteReadsAlikeInDbfreadAndOgrinfo) {
  const bool dbfread = harness::have_dbfread();
  const bool ogr = have("command -v ogrinfo >/dev/null 2>&1");
  if (!dbfread && !ogr) GTEST_SKIP() << "neither python3-dbfread nor gdal-bin is installed";
  Tape gone = tape(6, "Gone Tomorrow", "Old Band");
  gone.deleted = true;  // marked by other software
  Scenario s({tape(1, "Summer Hits", "The Lamps"), gone, tape(2, "Road Songs", "Mara Vell")});
  s.keys(key::enter, "1", "12", key::enter, "Caf\x82 Nights", key::enter, "Zo\x89 & the Fr\x8ares",
         key::enter, "\xC9\xCD Box \xCD\xBB \xAB \x9C \xE4 \xB0\xB1\xB2", key::page_down, "Y");
  s.keys("9999", "All Thirty Characters Long Yes", "Thirty Characters Of Artist Ok", key::page_down,
         "N");
  s.keys("2", "Road Songs", key::enter, key::enter, key::enter, "Mara Vell Band", key::page_down);
  s.keys("3", "Summer Hits", key::enter, key::page_down, "Y", "0");
  s.run();
  ASSERT_TRUE(s.ended);
  const std::string path = s.dir + "/KESTREL.DAT";
  const harness::TableRead t = harness::read_with_service(path);
  ASSERT_TRUE(t.opened) << t.error;
  ASSERT_EQ(t.count, 3);  // Road Songs and the two added; the marked one packed away
  if (dbfread) {
    const auto peer = harness::dbfread_batch({path}, s.dir);
    ASSERT_EQ(peer.size(), 1u);
    EXPECT_EQ(peer.begin()->second, harness::canonical_dbfread(t));
  }
  if (ogr) {
    std::filesystem::create_symlink(path, s.dir + "/K.dbf");
    const std::string seen = ogr_lines(run_command("ogrinfo -ro -al -q '" + s.dir + "/K.dbf'"));
    EXPECT_EQ(seen, service_lines(t));
    EXPECT_NE(seen.find("Café Nights|Zoë & the Frères|╔═ Box ═╗ ½ £ Σ ░▒▓"), std::string::npos)
        << seen;
  }
}

// python3-dbf writes the table: the tape fields in another order, four fields the program
// does not know, code page 437 text, a record it marked deleted. The program updates one
// tape and deletes two; python3-dbf and dbfread then read every other value as it was.
TEST(PeersWrite, APeerTableIsEditedAndPackedWithEveryOtherFieldKept) {
  if (!have("/usr/bin/python3 -c 'import dbf, dbfread' >/dev/null 2>&1"))
    GTEST_SKIP() << "python3-dbf or python3-dbfread is not installed";
  Scenario s;
  const std::string made = run_python(s.dir, R"(import sys, os, datetime, dbf
songs = ['SS1%d' % i for i in range(1, 10)] + ['SS110'] + ['SS2%d' % i for i in range(1, 10)] + ['SS210']
desc = ['NOTES C(50)', 'SS21 C(30)', 'TITLE C(30)', 'PRICE N(10,2)', 'BOUGHT D', 'FAV L']
desc += ['%s C(30)' % s for s in songs if s != 'SS21'] + ['STAR C(30)', 'TNUM N(4,0)']
path = os.path.join(sys.argv[1], 'P.dbf')
t = dbf.Table(path, '; '.join(desc), dbf_type='db3', codepage='cp437')
t.open(dbf.READ_WRITE)
rows = [
  dict(tnum=1, title='Café Nights', star='Zoë', notes='kept ½ price £', price=12.5,
       bought=datetime.date(1987, 3, 4), fav=True, ss11='Señorita', ss210='Last Song'),
  dict(tnum=2, title='Summer Hits', star='A', notes='first', price=3.25, fav=False),
  dict(tnum=3, title='Gone Tomorrow', star='B', notes='marked by the peer', price=1),
  dict(tnum=4, title='Summer Hits', star='C', notes='second', bought=datetime.date(2001, 12, 31)),
]
for r in rows:
    t.append(r)
dbf.delete(t[2])
t.close()
os.rename(path, os.path.join(sys.argv[1], 'KESTREL.DAT'))
print('made')
)",
                                      s.dir);
  ASSERT_EQ(made, "made\n");
  s.keys(key::enter, "2", "Caf\x82 Nights", key::enter, key::enter, key::enter, "New Star",
         key::page_down);
  s.keys("3", "Summer Hits", key::enter, key::page_down, "Y", "0");
  s.run();
  ASSERT_TRUE(s.ended);
  std::filesystem::create_symlink(s.dir + "/KESTREL.DAT", s.dir + "/R.dbf");
  const std::string dump = R"(import sys, dbf
from dbfread import DBF
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
for r in t:
    print(dbf.is_deleted(r), [(n, r[n.lower()].strip() if isinstance(r[n.lower()], str) else r[n.lower()]) for n in ('TNUM', 'TITLE', 'STAR', 'NOTES', 'PRICE', 'BOUGHT', 'FAV', 'SS11', 'SS21', 'SS210')])
t.close()
for r in DBF(sys.argv[1]):
    print(dict(r)['NOTES'], dict(r)['PRICE'], dict(r)['BOUGHT'], dict(r)['FAV'], dict(r)['STAR'])
)";
  EXPECT_EQ(run_python(s.dir, dump, s.dir + "/R.dbf"),
            "False [('TNUM', 1), ('TITLE', 'Café Nights'), ('STAR', 'New Star'), ('NOTES', 'kept "
            "½ price £'), ('PRICE', 12.5), ('BOUGHT', datetime.date(1987, 3, 4)), ('FAV', True), "
            "('SS11', 'Señorita'), ('SS21', ''), ('SS210', 'Last Song')]\n"
            "kept ½ price £ 12.5 1987-03-04 True New Star\n");
  EXPECT_EQ(table_testing::dbfcheck_problems(s.dir + "/KESTREL.DAT"), "");
}

// A file GDAL wrote without the end-of-file byte, with "****" for a number it never set and
// a deleted record: edited and packed, the rest read as before by dbfread.
TEST(PeersWrite, AnOgrTableWithoutItsEndMarkIsEditedAndPacked) {
  if (!harness::have_dbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  Scenario s;
  std::filesystem::copy_file(table_testing::fixture("tapes3_ogr_noeof.DAT"), s.dir + "/KESTREL.DAT",
                             std::filesystem::copy_options::overwrite_existing);
  const harness::TableRead before = harness::read_with_service(s.dir + "/KESTREL.DAT");
  ASSERT_EQ(before.count, 3);
  // Tape 1 gets a new artist; a tape is added and deleted again, and that delete's pack
  // takes the record OGR had marked with it.
  const std::string title = trimmed(before.records[0].substr(5, 30));
  s.keys(key::enter, "2", title, key::enter, key::enter, key::enter, "Edited", key::page_down);
  s.keys("1", "5", key::enter, "Added", key::page_down, "N");
  s.keys("3", "Added", key::enter, key::page_down, "Y", "0");
  s.run();
  ASSERT_TRUE(s.ended);
  const harness::TableRead after = harness::read_with_service(s.dir + "/KESTREL.DAT");
  ASSERT_EQ(after.count, 2);
  EXPECT_EQ(after.records[1], before.records[1]);  // the "****" record
  EXPECT_EQ(after.records[0].substr(0, 35), before.records[0].substr(0, 35));
  EXPECT_EQ(trimmed(after.records[0].substr(35, 30)), "Edited");
  EXPECT_EQ(after.records[0].substr(65), before.records[0].substr(65));
  const auto peer = harness::dbfread_batch({s.dir + "/KESTREL.DAT"}, s.dir);
  EXPECT_EQ(peer.begin()->second, harness::canonical_dbfread(after));
}

namespace {

// dbfdump -m's records, one map of field to value (trailing blanks cut) each.
std::vector<std::map<std::string, std::string>> dbfdump_records(const std::string& out) {
  std::vector<std::map<std::string, std::string>> records;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Record: ", 0) == 0) {
      records.emplace_back();
      continue;
    }
    const size_t colon = line.find(": ");
    if (records.empty() || colon == std::string::npos) continue;
    std::string value = line.substr(colon + 2);
    value.erase(value.find_last_not_of(' ') + 1);
    records.back()[line.substr(0, colon)] = value;
  }
  return records;
}

std::vector<std::string> tape_field_names() {
  std::vector<std::string> names;
  for (int side = 1; side <= 2; ++side)
    for (int song = 1; song <= 10; ++song)
      names.push_back("SS" + std::to_string(side) + std::to_string(song));
  return names;
}

}  // namespace

// shapelib writes Windows ANSI (language byte 0x57) and stores the bytes it is given. Its
// table, in another field order and with a field the program does not know, is updated,
// added to and packed by the program, which shows and stores the table's own letters; then
// shapelib reads every value back as it should be, and dbfread decodes it as 1252.
TEST(PeersWrite, AShapelibTableIn1252IsEditedAndPackedAndReadBackByShapelib) {
  if (!table_testing::have_shapelib()) GTEST_SKIP() << "shapelib is not installed";
  Scenario s;
  // NOTE first, then TITLE, side one, STAR, side two and TNUM last.
  std::vector<std::string> order = {"NOTE", "TITLE"};
  const std::vector<std::string> songs = tape_field_names();
  order.insert(order.end(), songs.begin(), songs.begin() + 10);
  order.push_back("STAR");
  order.insert(order.end(), songs.begin() + 10, songs.end());
  order.push_back("TNUM");
  std::string create = "cd '" + s.dir + "' && dbfcreate K.dbf";
  for (const std::string& f : order) create += f == "TNUM" ? " -n TNUM 4 0" : " -s " + f + " 30";
  ASSERT_EQ(run_command(create), "");
  const std::vector<std::map<std::string, std::string>> rows = {
      {{"TNUM", "1"},
       {"TITLE", "\xC1g\xE6tis byrjun"},
       {"STAR", "Sigur R\xF3s"},
       {"NOTE", "n\xF0te \x80 5 \x85"},
       {"SS11",
        "Sv\xED"
        "efn-g-englar"},
       {"SS210", "Popplagi\xF0"}},
      {{"TNUM", "2"}, {"TITLE", "Summer Hits"}, {"NOTE", "first"}},
      {{"TNUM", "3"}, {"TITLE", "Road Songs"}, {"NOTE", "caf\xE9 stays"}},
      {{"TNUM", "4"}, {"TITLE", "Summer Hits"}, {"NOTE", "second"}},
  };
  for (const auto& row : rows) {
    std::string add = "cd '" + s.dir + "' && dbfadd K.dbf";
    for (const std::string& f : order) add += " '" + (row.count(f) ? row.at(f) : "") + "'";
    ASSERT_EQ(run_command(add), "");
  }
  std::filesystem::copy_file(s.dir + "/K.dbf", s.dir + "/KESTREL.DAT",
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(s.file("KESTREL.DAT")[29], '\x57');
  Screen form;
  s.keys(key::enter, "2", "\xC1g\xE6tis byrjun", key::enter);
  s.display.at_next_key([&](const Screen& sc) { form = sc; });
  s.keys(key::enter, key::enter, key::end, " \xD0", key::page_down);
  s.keys("3", "Summer Hits", key::enter, key::page_down, "Y");
  s.keys("1", "5", key::enter, "\xDE\xF3r \x96 \xFE", key::page_down, "N", "0");
  s.run();
  ASSERT_TRUE(s.ended);
  EXPECT_EQ(form.text(5, 28, 13), "\xC1g\xE6tis byrjun");
  EXPECT_EQ(form.cell(5, 28).page, CodePage::cp1252);
  EXPECT_EQ(s.file("KESTREL.DAT")[29], '\x57');

  std::filesystem::create_symlink(s.dir + "/KESTREL.DAT", s.dir + "/R.dbf");
  const auto records = dbfdump_records(run_command("dbfdump -m '" + s.dir + "/R.dbf'"));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].at("TITLE"), "\xC1g\xE6tis byrjun");
  EXPECT_EQ(records[0].at("STAR"), "Sigur R\xF3s \xD0");
  EXPECT_EQ(records[0].at("NOTE"), "n\xF0te \x80 5 \x85");
  EXPECT_EQ(records[0].at("SS11"),
            "Sv\xED"
            "efn-g-englar");
  EXPECT_EQ(records[0].at("SS210"), "Popplagi\xF0");
  EXPECT_EQ(records[1].at("TITLE"), "Road Songs");
  EXPECT_EQ(records[1].at("NOTE"), "caf\xE9 stays");
  EXPECT_EQ(records[2].at("TNUM"), "   5");
  EXPECT_EQ(records[2].at("TITLE"), "\xDE\xF3r \x96 \xFE");
  if (harness::have_dbfread()) {
    const std::string dump = table_testing::dbfread_dump(s.dir, s.dir + "/KESTREL.DAT");
    EXPECT_NE(
        dump.find("\"n\xC3\xB0te \xE2\x82\xAC 5 \xE2\x80\xA6\", \"\xC3\x81g\xC3\xA6tis byrjun\""),
        std::string::npos)
        << dump;  // "nðte € 5 …", "Ágætis byrjun"
    EXPECT_NE(dump.find("\"\xC3\x9E\xC3\xB3r \xE2\x80\x93 \xC3\xBE\""), std::string::npos)
        << dump;  // "Þór – þ"
  }
}

// npm's dbffile writes no code page (language byte 0), date, logical and decimal fields,
// and code page 437 text when told. The program edits and packs its table, states code
// page 437 in the header at its first write, and dbffile reads back every field, while
// dbfread, which takes byte 0 for ASCII and stops at the first accent, now reads it too.
TEST(PeersWrite, ADbffileTableWithoutACodePageIsEditedPackedAndReadBackByDbffile) {
  if (!table_testing::have_dbffile()) GTEST_SKIP() << "node or npm's dbffile is not installed";
  Scenario s;
  std::string fields =
      "{name: 'NOTES', type: 'C', size: 20}, {name: 'TITLE', type: 'C', size: 30}, "
      "{name: 'PRICE', type: 'N', size: 8, decimalPlaces: 2}, "
      "{name: 'BOUGHT', type: 'D', size: 8}, {name: 'FAV', type: 'L', size: 1}, "
      "{name: 'STAR', type: 'C', size: 30}, ";
  for (const std::string& f : tape_field_names())
    fields += "{name: '" + f + "', type: 'C', size: 30}, ";
  fields += "{name: 'TNUM', type: 'N', size: 4, decimalPlaces: 0}";
  const std::string made = table_testing::run_dbffile(
      s.dir,
      "const t = await DBFFile.create(arg + '/P.dbf', [" + fields + R"(], {encoding: 'cp437'});
await t.appendRecords([
  {TNUM: 1, TITLE: 'Café Nights', STAR: 'Zoë', NOTES: 'kept ½ £', PRICE: 12.5,
   BOUGHT: new Date(Date.UTC(1987, 2, 4)), FAV: true, SS11: 'Señorita', SS210: 'Last Song'},
  {TNUM: 2, TITLE: 'Summer Hits', NOTES: 'first', PRICE: 3.25, FAV: false},
  {TNUM: 3, TITLE: 'Gone Tomorrow', NOTES: 'stays', BOUGHT: new Date(Date.UTC(2001, 11, 31))},
  {TNUM: 4, TITLE: 'Summer Hits', NOTES: 'second'},
]);
require('fs').renameSync(arg + '/P.dbf', arg + '/KESTREL.DAT');
console.log('made');)",
      s.dir);
  ASSERT_EQ(made, "made\n");
  ASSERT_EQ(s.file("KESTREL.DAT")[29], '\0');
  s.keys(key::enter, "2", "Caf\x82 Nights", key::enter, key::enter, key::enter, key::end, " & Co",
         key::page_down);
  s.keys("3", "Summer Hits", key::enter, key::page_down, "Y", "0");
  s.run();
  ASSERT_TRUE(s.ended);
  EXPECT_EQ(s.file("KESTREL.DAT")[29], '\x01');
  EXPECT_EQ(
      table_testing::run_dbffile(s.dir, R"(const t = await DBFFile.open(arg, {encoding: 'cp437'});
for (const r of await t.readRecords())
  console.log(JSON.stringify([r.TNUM, r.TITLE, r.STAR, r.NOTES, r.PRICE, r.BOUGHT, r.FAV,
                              r.SS11, r.SS210]));)",
                                 s.dir + "/KESTREL.DAT"),
      "[1,\"Café Nights\",\"Zoë & Co\",\"kept ½ £\",12.5,\"1987-03-04T00:00:00.000Z\","
      "true,\"Señorita\",\"Last Song\"]\n"
      "[3,\"Gone Tomorrow\",\"\",\"stays\",null,\"2001-12-31T00:00:00.000Z\",null,\"\",\"\"]\n");
  if (harness::have_dbfread()) {
    const std::string dump = table_testing::dbfread_dump(s.dir, s.dir + "/KESTREL.DAT");
    EXPECT_NE(dump.find("\"Café Nights\""), std::string::npos) << dump;
    EXPECT_EQ(dump.find("exit"), std::string::npos) << dump;
  }
}
