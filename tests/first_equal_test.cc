// The one-pass search for many fields at once against what it stands for: for each field,
// GO TOP and LOCATE FOR field = value, in whatever order the table is in.
#include <gtest/gtest.h>

#include <random>

#include "common/values.h"
#include "dbf_builder.h"
#include "table_support.h"

using namespace table_testing;

namespace {

// Songs from a handful, so that most values stand at many positions on many tapes; titles
// from a few, so that the title order has long runs of equal keys; some numbers 0.
std::vector<testing_dbf::Record> random_tapes(unsigned seed, int count) {
  std::mt19937 rng(seed);
  const std::vector<std::string> songs = {"", "Rain", "Rain Song", "rain", "Sun"};
  const std::vector<std::string> titles = {"", "Blue", "Blue Moon", "Amber", "\xC9tude"};
  std::vector<testing_dbf::Record> records;
  for (int i = 0; i < count; ++i) {
    testing_dbf::Record r;
    r.values["TNUM"] = std::to_string(rng() % 6);
    r.values["TITLE"] = titles[rng() % titles.size()];
    for (int side = 1; side <= 2; ++side)
      for (int song = 1; song <= 10; ++song)
        if (rng() % 8 == 0)
          r.values["SS" + std::to_string(side) + std::to_string(song)] =
              songs[rng() % songs.size()];
    r.deleted = rng() % 10 == 0;
    records.push_back(r);
  }
  return records;
}

// Every field of the tape table, and one that does not exist.
std::vector<int> all_fields(Table& t) {
  std::vector<int> fields;
  for (int f = 0; f < t.field_count(); ++f) fields.push_back(f);
  fields.push_back(-1);
  return fields;
}

// What a LOCATE from the top that walks the order record by record finds for each field.
std::vector<long> walked(Table& t, const std::vector<int>& fields, const std::string& value) {
  std::vector<long> out;
  for (int f : fields) {
    auto holds = [&] {
      if (f < 0) return false;
      if (t.field_spec(f).type == 'N') return t.number(f) == val(value);
      return t.text(f).compare(0, value.size(), value) == 0 && t.text(f).size() >= value.size();
    };
    t.go_top();
    t.locate(holds);
    out.push_back(t.eof() ? 0 : t.recno());
  }
  return out;
}

// What GO TOP and LOCATE FOR field = value find, one field after another (after the first,
// from the table's memory of the scan).
std::vector<long> located(Table& t, const std::vector<int>& fields, const std::string& value) {
  std::vector<long> out;
  for (int f : fields) {
    t.go_top();
    t.locate_equal(f, value);
    out.push_back(t.eof() ? 0 : t.recno());
  }
  return out;
}

void expect_as_located(Table& t, const std::string& order) {
  const std::vector<int> fields = all_fields(t);
  auto answer = [](std::string s) {  // as the 30-character prompt leaves it
    s.resize(30, ' ');
    return s;
  };
  for (const std::string& v :
       {answer("Rain"), answer("Rain Song"), answer("Sun"), answer("Nowhere"), answer(""),
        std::string("Rain"), std::string(""), std::string("3"), std::string(31, 'R')}) {
    SCOPED_TRACE(order + ", value \"" + v + "\"");
    t.go_to(7);
    const std::vector<long> found = t.first_equal(fields, v);
    EXPECT_EQ(t.recno(), 7) << "the table moved";
    EXPECT_EQ(found, walked(t, fields, v));
    EXPECT_EQ(located(t, fields, v), found);
  }
}

}  // namespace

TEST(FirstEqual, FindsWhatALocateFromTheTopFindsInEveryOrder) {
  Drive d;
  write_bytes(d.dir.file("T.DBF"),
              testing_dbf::table_bytes(testing_dbf::tape_fields(), random_tapes(3, 400)));
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  expect_as_located(*t, "record order");
  ASSERT_TRUE(t->index_on("TITLE", "B:TITLES"));
  expect_as_located(*t, "title order");
  ASSERT_TRUE(t->index_on("TNUM", "B:NUMBERS"));
  expect_as_located(*t, "number order");
  EXPECT_TRUE(d.failures.empty());
}

// An index file older than the records: the ones added since are passed over by LOCATE,
// and entries for records a pack removed are skipped; a change left in the current record
// counts, as it does for a LOCATE.
TEST(FirstEqual, PassesOverWhatAnOldIndexLacksAndSeesAPendingChange) {
  Drive d;
  write_bytes(d.dir.file("T.DBF"),
              testing_dbf::table_bytes(testing_dbf::tape_fields(), random_tapes(5, 200)));
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  ASSERT_TRUE(t->index_on("TITLE", "B:OLD"));
  t->close_indexes();
  for (long n : {3L, 4L, 100L}) {
    t->go_to(n);
    t->delete_record();
  }
  t->pack();
  for (int i = 0; i < 5; ++i) {
    t->append_blank();
    t->put(t->field("TITLE"), "Amber");
    t->put(t->field("SS11"), "Rain");
    t->put(t->field("TNUM"), 9.0);
  }
  ASSERT_TRUE(t->set_index("B:OLD"));
  expect_as_located(*t, "an old title index");

  t->go_top();
  t->put(t->field("TITLE"), "Zzz Last");  // the record not yet left: the index lags
  t->put(t->field("SS210"), "Zzz Last");
  const std::vector<int> fields = {t->field("TITLE"), t->field("SS210")};
  const std::vector<long> found = t->first_equal(fields, "Zzz Last");
  EXPECT_EQ(found, walked(*t, fields, "Zzz Last"));
  EXPECT_NE(found[0], 0);
  EXPECT_TRUE(d.failures.empty());
}

// A LOCATE from the top is answered from the last scan only until the table changes: each
// write, append, mark, pack and change of order is seen by the next one.
TEST(FirstEqual, TheTableForgetsItsScanAtEveryChange) {
  Drive d;
  write_bytes(d.dir.file("T.DBF"),
              testing_dbf::table_bytes(testing_dbf::tape_fields(), random_tapes(7, 50)));
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  ASSERT_TRUE(t->index_on("TITLE", "B:TITLES"));
  const int ss11 = t->field("SS11"), title = t->field("TITLE");
  const std::vector<int> fields = all_fields(*t);
  const std::string song = "Moved Song";
  auto expect_current = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(located(*t, fields, song), walked(*t, fields, song));
  };
  expect_current("the first scan");
  t->go_to(20);
  t->put(ss11, song);
  expect_current("a field written");
  t->go_to(20);
  t->put(title, "");  // first in title order now
  t->go_to(30);
  t->put(ss11, song);
  expect_current("a title written: the order changed");
  t->append_blank();
  t->put(ss11, song);
  expect_current("an append");
  t->go_to(20);
  t->delete_record();
  t->pack();
  expect_current("a pack");
  ASSERT_TRUE(t->index_on("TNUM", "B:NUMBERS"));
  expect_current("another order");
  t->close_indexes();
  expect_current("record order");
  EXPECT_TRUE(d.failures.empty());
}
