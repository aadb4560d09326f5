// Indexes: key order, SEEK, keeping open indexes current, and index files.
#include <gtest/gtest.h>

#include <cstdio>

#include "dbf_builder.h"
#include "services/table/index_file.h"
#include "table_support.h"

using namespace table_testing;

namespace {

std::string pad(std::string s, size_t width = 30) {
  s.resize(width, ' ');
  return s;
}

void tape_table(Drive& d, const std::vector<std::pair<std::string, std::string>>& rows,
                const std::string& name = "T.DBF") {
  std::vector<testing_dbf::Record> records;
  for (const auto& [tnum, title] : rows) records.push_back({{{"TNUM", tnum}, {"TITLE", title}}});
  write_bytes(d.dir.file(name), testing_dbf::table_bytes(testing_dbf::tape_fields(), records));
}

std::vector<long> order(Table& t) {
  std::vector<long> out;
  for (t.go_top(); !t.eof(); t.skip()) out.push_back(t.recno());
  return out;
}

}  // namespace

TEST(IndexOrder, TextKeysInByteOrderWithEqualsInRecordOrder) {
  Drive d;
  // 1 "b", 2 "B", 3 "1", 4 blank, 5 box corner (code page 437 byte 0xC9), 6 "A",
  // 7 "A" again, 8 " A" (leading blank), 9 "A!" (shorter key than "A " + letters)
  tape_table(d, {{"1", "b"},
                 {"2", "B"},
                 {"3", "1"},
                 {"4", ""},
                 {"5", "\xc9 Box"},
                 {"6", "A"},
                 {"7", "A"},
                 {"8", " A"},
                 {"9", "A!"}});
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  ASSERT_TRUE(t->index_on("title", "B:TITLES"));
  EXPECT_EQ(order(*t), (std::vector<long>{4, 8, 3, 6, 7, 9, 2, 1, 5}));
}

TEST(IndexOrder, NumberKeysInNumericOrder) {
  Drive d;
  tape_table(
      d,
      {{"10", "a"}, {"9", "b"}, {"-3", "c"}, {"", "d"}, {"****", "e"}, {"100", "f"}, {"9", "g"}});
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  ASSERT_TRUE(t->index_on("TNUM", "B:NUMBERS.IDX"));
  EXPECT_EQ(order(*t), (std::vector<long>{3, 4, 5, 2, 7, 1, 6}));
  EXPECT_TRUE(std::filesystem::exists(d.dir.file("NUMBERS.IDX")));  // an extension is kept
}

TEST(IndexOrder, AnAppendedRecordGoesAfterItsEquals) {
  Drive d;
  tape_table(d, {{"1", "M"}, {"0", ""}, {"2", "A"}});
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  ASSERT_TRUE(t->index_on("TITLE", "B:T"));
  t->append_blank();
  EXPECT_EQ(t->recno(), 4);
  t->skip();
  EXPECT_EQ(t->recno(), 3);  // the one after it in title order
  EXPECT_EQ(order(*t), (std::vector<long>{2, 4, 3, 1}));
}

TEST(Seek, FindsTheFirstKeyThatBeginsWithTheGivenOne) {
  Drive d;
  d.copy("tapes8_pydbf.DAT", "T.DAT");
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T.DAT"));
  ASSERT_TRUE(t->index_on("TITLE", "B:T"));
  t->go_to(7);
  const std::string long_title = t->text("TITLE");  // fills all 30 characters
  const struct {
    std::string key;
    long recno;  // 0: not found
  } cases[] = {
      {"Summer Hits", 3},
      {pad("Summer Hits"), 3},
      {"Summer", 3},
      {"summer hits", 0},
      {"Summer  Hits", 0},
      {pad("Summer Hits", 31), 0},
      {long_title, 7},
      {"lower case title", 8},
      {"Caf\x82", 1},
      {"Zzz", 0},
      {"", 5},
  };
  for (const auto& c : cases) {
    t->go_top();
    t->seek(c.key);
    if (c.recno == 0) {
      EXPECT_TRUE(t->eof()) << '"' << c.key << '"';
      EXPECT_EQ(t->number("TNUM"), 0);
    } else {
      EXPECT_EQ(t->recno(), c.recno) << '"' << c.key << '"';
    }
  }
}

TEST(Seek, ANumberOnANumericIndex) {
  Drive d;
  tape_table(d, {{"30", "a"}, {"7", "b"}, {"12", "c"}, {"7", "d"}});
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  ASSERT_TRUE(t->index_on("TNUM", "B:T"));
  t->seek(7.0);
  EXPECT_EQ(t->recno(), 2);
  t->skip();
  EXPECT_EQ(t->recno(), 4);
  t->seek(8.0);
  EXPECT_TRUE(t->eof());
  t->seek("12");
  EXPECT_EQ(t->recno(), 3);
}

// With no index there is no order to seek in: the record the table stood on must not pass
// for the one sought.
TEST(Seek, WithNoIndexFindsNothing) {
  Drive d;
  tape_table(d, {{"1", "a"}, {"2", "b"}});
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  t->go_to(2);
  t->seek("b");
  EXPECT_TRUE(t->eof());
  t->go_to(1);
  t->seek(1.0);
  EXPECT_TRUE(t->eof());
}

// A changed key moves in every open index once its record is left.
TEST(IndexUpkeep, AChangedKeyTakesItsPlaceWhenTheRecordIsLeft) {
  Drive d;
  tape_table(d, {{"1", "Alpha"}, {"2", "Beta"}, {"3", "Gamma"}});
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  ASSERT_TRUE(t->index_on("TNUM", "B:NUM"));
  ASSERT_TRUE(t->index_on("TITLE", "B:TITLE"));
  ASSERT_TRUE(t->set_index("B:NUM"));  // a second index, kept current too
  t->go_top();
  EXPECT_EQ(t->recno(), 1);
  t->put(t->field("TITLE"), "Zulu");
  t->put(t->field("TNUM"), 9.0);
  t->skip();  // from Zulu's new place: the end
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(order(*t), (std::vector<long>{2, 3, 1}));
  t->seek("Zulu");
  EXPECT_EQ(t->recno(), 1);
  t->put(t->field("TITLE"), "Aardvark");
  t->seek("Beta");
  EXPECT_EQ(t->recno(), 2);
  t->skip(-1);
  EXPECT_EQ(t->recno(), 1);
  t->close();  // the changed indexes are written as they close
  ASSERT_TRUE(t->use("B:T"));
  ASSERT_TRUE(t->set_index("B:NUM"));
  EXPECT_EQ(order(*t), (std::vector<long>{2, 3, 1}));
  ASSERT_TRUE(t->set_index("B:TITLE"));  // the first one opened still controls
  EXPECT_EQ(order(*t), (std::vector<long>{2, 3, 1}));
  t->close_indexes();
  ASSERT_TRUE(t->set_index("B:TITLE"));
  EXPECT_EQ(order(*t), (std::vector<long>{1, 2, 3}));
}

TEST(IndexUpkeep, ReindexRebuildsFromAllRecords) {
  Drive d;
  tape_table(d, {{"1", "B"}, {"2", "A"}});
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  ASSERT_TRUE(t->index_on("TITLE", "B:T"));
  t->append_blank();
  t->put(t->field("TITLE"), "A");
  t->go_to(1);
  t->put(t->field("TITLE"), "A");
  t->reindex();
  EXPECT_EQ(t->recno(), 1);
  EXPECT_EQ(order(*t), (std::vector<long>{1, 2, 3}));  // equal keys in record order again
}

// REINDEX leaves the sort out where a build would change nothing; what it leaves, in the
// table and in the file, is what a fresh build writes, whatever became of the file.
TEST(IndexUpkeep, ReindexLeavesWhatAFreshBuildWrites) {
  struct Case {
    const char* what;
    void (*meanwhile)(Drive&, Table&);
  };
  const Case cases[] = {
      {"nothing changed", [](Drive&, Table&) {}},
      {"the file removed", [](Drive& d, Table&) { std::remove(d.dir.file("KEPT.NTX").c_str()); }},
      {"the file overwritten",
       [](Drive& d, Table&) { write_bytes(d.dir.file("KEPT.NTX"), "not an index"); }},
      {"a record appended",
       [](Drive&, Table& t) {
         t.append_blank();
         t.put(t.field("TITLE"), "b");
       }},
      {"a key changed",
       [](Drive&, Table& t) {
         t.go_to(1);
         t.put(t.field("TITLE"), "a");
       }},
      {"the last record's key changed",
       [](Drive&, Table& t) {
         t.go_to(4);
         t.put(t.field("TITLE"), "b");
       }},
      {"another field changed",
       [](Drive&, Table& t) {
         t.go_to(2);
         t.put(t.field("TNUM"), 7.0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drive d;
    tape_table(d, {{"1", "c"}, {"2", "a"}, {"3", "b"}, {"4", "a"}});
    auto t = d.table();
    ASSERT_TRUE(t->use("B:T"));
    ASSERT_TRUE(t->index_on("TITLE", "B:KEPT"));
    c.meanwhile(d, *t);
    t->reindex();
    const std::vector<long> kept = order(*t);
    const std::string kept_file = read_bytes(d.dir.file("KEPT.NTX"));
    ASSERT_TRUE(t->index_on("TITLE", "B:FRESH"));
    EXPECT_EQ(kept, order(*t));
    EXPECT_EQ(kept_file, read_bytes(d.dir.file("FRESH.NTX")));
    EXPECT_TRUE(d.failures.empty());
  }
}

TEST(IndexFile, RecordsItsKeySoItOpensByNameAlone) {
  Drive d;
  tape_table(d, {{"3", "c"}, {"1", "a"}, {"2", "b"}});
  tape_table(d, {{"3", "c"}}, "OTHER.DBF");
  d.copy("COLOUR.SET", "COLOUR.SET");
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  ASSERT_TRUE(t->index_on("tnum", "B:CUSTOM"));
  const std::string bytes = read_bytes(d.dir.file("CUSTOM.NTX"));
  EXPECT_EQ(bytes.size(), 32u + 3 * 4);
  EXPECT_EQ(bytes.substr(0, 8), "SPOOLNTX");
  EXPECT_EQ(bytes.substr(9, 5), std::string("NTNUM", 5));
  ASSERT_TRUE(t->use("B:OTHER"));
  ASSERT_TRUE(t->set_index("B:custom.ntx"));   // any case, as DOS names go
  EXPECT_EQ(order(*t), std::vector<long>{1});  // its records 2 and 3 are not in OTHER
  ASSERT_TRUE(t->use("B:COLOUR.SET"));
  EXPECT_FALSE(t->set_index("B:CUSTOM"));
  ASSERT_EQ(d.failures.size(), 1u);
  EXPECT_EQ(d.failures[0].dos_error, 13);
  EXPECT_EQ(d.failures[0].cause, "index key TNUM is not a field of the table");
  EXPECT_EQ(d.dir.names(),
            (std::vector<std::string>{"COLOUR.SET", "CUSTOM.NTX", "OTHER.DBF", "T.DBF"}));
}

// An index kept from before a pack names records the table no longer has.
TEST(IndexFile, AnOldSnapshotPassesOverWhatTheTableNoLongerHas) {
  Drive d;
  d.copy("tapes8_pydbf.DAT", "T.DAT");
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T.DAT"));
  ASSERT_TRUE(t->index_on("TITLE", "B:OLD"));
  t->close_indexes();
  for (long n : {1, 2, 3, 4}) {
    t->go_to(n);
    t->delete_record();
  }
  t->pack();  // 4 records left: 5, 7, 8, 9 of before
  ASSERT_EQ(t->reccount(), 4);
  ASSERT_TRUE(t->set_index("B:OLD"));
  std::vector<long> seen = order(*t);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<long>{1, 2, 3, 4}));
  t->seek("Summer Hits");  // whatever the old order says, no crash
  for (long n = -20; n <= 20; ++n) t->skip(n);
  t->append_blank();
  t->put(t->field("TITLE"), "New");
  t->skip();
  t->close();
  EXPECT_TRUE(d.failures.empty());
}

TEST(IndexFile, DamagedOrMissingFilesAreReported) {
  Drive d;
  tape_table(d, {{"1", "a"}, {"2", "b"}});
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  ASSERT_TRUE(t->index_on("TITLE", "B:GOOD"));
  t->close_indexes();
  const std::string good = read_bytes(d.dir.file("GOOD.NTX"));
  std::string flipped = good;
  flipped[32] = 9;
  std::string retyped = good;
  retyped[9] = 'N';
  const struct {
    const char* what;
    std::string bytes;
    const char* cause;
  } cases[] = {
      {"empty", "", "not an index file"},
      {"a table", read_bytes(d.dir.file("T.DBF")), "not an index file"},
      {"cut short", good.substr(0, good.size() - 2), "index file cut short"},
      {"an entry changed", flipped, "index file damaged"},
      {"key type changed", retyped, "index key TITLE has another type in the table"},
  };
  for (const auto& c : cases) {
    d.failures.clear();
    write_bytes(d.dir.file("BAD.NTX"), c.bytes);
    EXPECT_FALSE(t->set_index("B:BAD")) << c.what;
    ASSERT_EQ(d.failures.size(), 1u) << c.what;
    EXPECT_EQ(d.failures[0].dos_error, 13) << c.what;
    EXPECT_EQ(d.failures[0].cause, c.cause) << c.what;
  }
  d.failures.clear();
  EXPECT_FALSE(t->set_index("B:NEVER"));
  ASSERT_EQ(d.failures.size(), 1u);
  EXPECT_EQ(d.failures[0].dos_error, 2);
  EXPECT_EQ(d.failures[0].file, d.dir.file("NEVER.NTX"));
  EXPECT_EQ(t->recno(), 1);  // still in record order, on the table
  EXPECT_EQ(order(*t), (std::vector<long>{1, 2}));
}

TEST(IndexOn, AKeyThatIsNoFieldIsReportedAndTheOpenIndexStays) {
  Drive d;
  tape_table(d, {{"2", "a"}, {"1", "b"}});
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  ASSERT_TRUE(t->index_on("TNUM", "B:NUM"));
  EXPECT_FALSE(t->index_on("NOPE", "B:NOPE"));
  ASSERT_EQ(d.failures.size(), 1u);
  EXPECT_EQ(d.failures[0].dos_error, 13);
  EXPECT_EQ(order(*t), (std::vector<long>{2, 1}));
  EXPECT_FALSE(std::filesystem::exists(d.dir.file("NOPE.NTX")));
}
