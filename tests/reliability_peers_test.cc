// Other .DBF software and the whole program. A catalogue the program wrote (adds with code
// page 437 text, an update, a delete with its pack) is read alike by python3-dbfread and
// GDAL's ogrinfo, and as the table service reads it. Tables other software wrote, with code
// page 437 text, deleted records, another field order and fields the program does not
// know, are edited and packed by the program with every other field kept as it was.
// Each test skips itself when its peer is not installed.
#include <gtest/gtest.h>

#include <filesystem>

#include "dbf_peer.h"
#include "scenario.h"
#include "services/cp437.h"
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
