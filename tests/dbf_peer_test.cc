// Tables written here, read by other .DBF software (python3-dbfread, and the fixtures'
// checker built on it).
#include "dbf_peer.h"

#include <gtest/gtest.h>

#include "table_support.h"

using namespace table_testing;

namespace {

// A dbfread line of a tape record whose other 20 character fields are empty.
std::string tape_line(bool deleted, const std::string& tnum, const std::string& title,
                      const std::string& star) {
  std::string line = std::string("[") + (deleted ? "true" : "false") + ", " + tnum + ", \"" +
                     title + "\", \"" + star + "\"";
  for (int i = 0; i < 20; ++i) line += ", \"\"";
  return line + "]\n";
}

}  // namespace

TEST(DbfPeer, DbfreadReadsWhatTheTableWrote) {
  if (!have_dbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  Drive d;
  const std::string path = d.copy("empty_pydbf.DAT", "KESTREL.DAT");
  {
    auto t = d.table();
    ASSERT_TRUE(t->use("B:KESTREL.DAT"));
    const int tnum = t->field("TNUM"), title = t->field("TITLE"), star = t->field("STAR");
    const struct {
      double tnum;
      const char* title;
      const char* star;
    } tapes[] = {
        {1, "Caf\x82 Nights", "Zo\x89 & The Fr\x8ares"},
        {2, "\xc9\xcd Box Set \xcd\xbb", "Various \xab Price \x9c"},
        {3, "Gone Tomorrow", ""},
    };
    for (const auto& tape : tapes) {
      t->append_blank();
      t->put(tnum, tape.tnum);
      t->put(title, tape.title);
      t->put(star, tape.star);
    }
    t->delete_record();
    t->append_blank();  // left blank, as an abandoned Add leaves it
    t->sync();
  }
  EXPECT_EQ(dbfcheck_problems(path), "");
  EXPECT_EQ(dbfread_dump(d.dir.path(), path),
            tape_line(false, "1", "Café Nights", "Zoë & The Frères") +
                tape_line(false, "2", "╔═ Box Set ═╗", "Various ½ Price £") +
                tape_line(false, "null", "", "") + tape_line(true, "3", "Gone Tomorrow", ""));
}

// A table made by other software, with a field the program does not know (BOUGHT, a
// date), edited and packed here: every other value comes through as it was.
TEST(DbfPeer, EditAndPackKeepEveryOtherFieldOfAPeerTable) {
  if (!have_dbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  Drive d;
  const std::string path = d.copy("reordered_extra_pydbf.DAT", "T.DAT");
  const std::string before = dbfread_dump(d.dir.path(), path);
  {
    auto t = d.table();
    ASSERT_TRUE(t->use("B:T.DAT"));
    t->go_to(2);
    t->put(t->field("TITLE"), "Edited");
    t->go_to(1);
    t->delete_record();
    t->pack();
    EXPECT_EQ(t->reccount(), 3);
    ASSERT_TRUE(d.failures.empty());
  }
  EXPECT_EQ(dbfcheck_problems(path), "");
  // Before: records 1 to 4, TITLE first in each. After: 2 (retitled), 3, 4.
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = before.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(before.substr(at, end - at + 1));
  ASSERT_EQ(lines.size(), 4u) << before;
  const size_t open = lines[1].find('"'), close = lines[1].find('"', open + 1);
  lines[1].replace(open, close - open + 1, "\"Edited\"");
  EXPECT_NE(lines[2].find("1987") + lines[0].find("1987"), 2 * std::string::npos);
  EXPECT_EQ(dbfread_dump(d.dir.path(), path), lines[1] + lines[2] + lines[3]);
}
