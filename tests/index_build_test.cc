// Index builds, and the indexes a pack leaves, against the plain definition of the order: a
// stable sort of the records by the bytes of their key (numbers by value), on keys made to
// agree in their first 8, 16, 24 or 32 bytes, to repeat whole, and to carry bytes above 0x7F.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "common/values.h"
#include "dbf_builder.h"
#include "services/table/index_file.h"
#include "services/table/key_order.h"
#include "table_support.h"

using namespace table_testing;

namespace {

const std::vector<testing_dbf::Field> kFields = {
    {"K10", 'C', 10}, {"K16", 'C', 16}, {"K30", 'C', 30}, {"K40", 'C', 40}, {"NUM", 'N', 4}};

// Texts that part at every byte from 0 to 40: a shared head cut at some length, then one
// of a few tails (a blank, letters, code page 437 0x82 and 0xC9 that sort after them).
std::string key_text(std::mt19937& rng) {
  static const std::string head = "The Same Words For Thirty-Two Bytes And More";
  static const std::vector<std::string> tails = {"", " ", "a", "b", "\x82", "\xC9", "zz", " x"};
  return head.substr(0, rng() % 42) + tails[rng() % tails.size()];
}

std::vector<testing_dbf::Record> random_records(unsigned seed, int count) {
  std::mt19937 rng(seed);
  std::vector<testing_dbf::Record> records;
  for (int i = 0; i < count; ++i) {
    testing_dbf::Record r;
    for (const auto& f : kFields)
      r.values[f.name] =
          f.type == 'N' ? std::to_string(static_cast<int>(rng() % 40) - 5) : key_text(rng);
    records.push_back(r);
  }
  return records;
}

std::vector<long> order(Table& t) {
  std::vector<long> out;
  for (t.go_top(); !t.eof(); t.skip()) out.push_back(t.recno());
  return out;
}

// The order by definition, from the records as the table now holds them.
std::vector<long> sorted_by(Table& t, const std::string& field) {
  std::vector<std::pair<std::string, long>> keys;
  for (long n = 1; n <= t.reccount(); ++n) {
    t.go_to(n);
    keys.emplace_back(t.text(field), n);
  }
  const bool numeric = t.field_spec(t.field(field)).type == 'N';
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    return numeric ? val(a.first) < val(b.first) : a.first < b.first;
  });
  std::vector<long> out;
  for (const auto& k : keys) out.push_back(k.second);
  return out;
}

}  // namespace

TEST(IndexBuild, EveryKeyWidthGivesTheStableOrderOfItsBytes) {
  Drive d;
  write_bytes(d.dir.file("T.DBF"), testing_dbf::table_bytes(kFields, random_records(7, 700)));
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  for (const auto& f : kFields) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(t->index_on(f.name, "B:" + f.name));
    const std::vector<long> built = order(*t);
    t->close_indexes();
    EXPECT_EQ(built, sorted_by(*t, f.name));
  }
  EXPECT_TRUE(d.failures.empty());
}

// Numbers are sorted by their bits a byte at a time: every sign, size and fraction, and
// texts that read as the same value, must come out as a stable sort by value puts them.
TEST(IndexBuild, ANumericKeyGivesTheStableOrderOfItsValues) {
  const std::vector<std::string> values = {
      "  -1.5", "-0",  "0.000",      " 1e3",   "9999999.999", "-9999999.99", "  2",      "2.0",
      "abc",    "",    "0.001",      "-0.001", "  -2",        "16777217",    "16777216", "1",
      "-1",     "0.5", "4294967296", "2"};
  const std::vector<testing_dbf::Field> fields = {{"NUM", 'N', 12, 3}};
  std::vector<testing_dbf::Record> records;
  for (int round = 0; round < 3; ++round)
    for (const std::string& v : values) records.push_back({{{"NUM", v}}});
  Drive d;
  write_bytes(d.dir.file("T.DBF"), testing_dbf::table_bytes(fields, records));
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  ASSERT_TRUE(t->index_on("NUM", "B:NUM"));
  const std::vector<long> built = order(*t);
  t->close_indexes();
  EXPECT_EQ(built, sorted_by(*t, "NUM"));
  EXPECT_TRUE(d.failures.empty());
}

// The keys are sorted in slices on threads of their own, each in runs, and the runs merged:
// the order is the same for any number of slices and runs, with equal keys (most keys
// repeat) across their borders.
TEST(IndexBuild, TheOrderIsTheSameSortedInOneSliceOrInMany) {
  Drive d;
  write_bytes(d.dir.file("T.DBF"), testing_dbf::table_bytes(kFields, random_records(5, 3000)));
  PosixFileSystem fs;
  Failure failure;
  auto file = DbfFile::open(fs, d.dir.file("T.DBF"), failure, -1, false, /*shared_read=*/true);
  ASSERT_TRUE(file) << failure.cause;
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  for (const char* field : {"K10", "K30", "K40"}) {
    const std::vector<long> expected = sorted_by(*t, field);
    for (size_t slice : {1, 500, 1000, 1500, 3001}) {
      for (size_t run : {1, 7, 250, 32768}) {
        SCOPED_TRACE(std::string(field) + ", slices of at least " + std::to_string(slice) +
                     ", runs of at most " + std::to_string(run));
        const std::vector<uint32_t> got = text_key_order(*file, t->field(field), slice, run);
        EXPECT_EQ(std::vector<long>(got.begin(), got.end()), expected);
      }
    }
  }
}

// A pack renumbers the records; the index it leaves, and the file written for it, are what
// a build on the packed table gives, whatever was done to the index before.
TEST(IndexBuild, APackLeavesWhatABuildOfThePackedTableGives) {
  struct Case {
    const char* what;
    bool append;      // blank records added after the build
    bool change_key;  // a key changed in place after the build
  };
  for (const Case& c :
       {Case{"built, then records marked", false, false},
        Case{"built, then blank records added", true, false},
        Case{"a key changed since the build", false, true}, Case{"both", true, true}}) {
    SCOPED_TRACE(c.what);
    Drive d;
    write_bytes(d.dir.file("T.DBF"), testing_dbf::table_bytes(kFields, random_records(11, 300)));
    auto t = d.table();
    ASSERT_TRUE(t->use("B:T"));
    ASSERT_TRUE(t->index_on("K30", "B:KEPT"));
    if (c.append) {
      t->append_blank();
      t->append_blank();
    }
    if (c.change_key) {
      t->go_to(5);
      t->put(t->field("K30"), "A new key for record five");
      t->go_to(9);
      t->put(t->field("K30"), std::string(30, ' '));
    }
    for (long n : {1L, 2L, 50L, 51L, 52L, 299L, t->reccount()}) {
      t->go_to(n);
      t->delete_record();
    }
    t->pack();
    EXPECT_EQ(t->reccount(), c.append ? 295 : 293);
    const std::vector<long> packed = order(*t);
    const std::string kept_file = read_bytes(d.dir.file("KEPT.NTX"));
    t->close_indexes();
    EXPECT_EQ(packed, sorted_by(*t, "K30"));
    ASSERT_TRUE(t->index_on("K30", "B:FRESH"));
    EXPECT_EQ(kept_file, read_bytes(d.dir.file("FRESH.NTX")));
    EXPECT_TRUE(d.failures.empty());
  }
}

// An index is sorted again only when its entries are not proven, from the keys the file
// holds now, to be what a build makes: a key another program rewrote in place anywhere in
// the order (the first, the last, across a border of the slices the proof is cut into)
// undoes the proof; bytes written back as they were, or a key rewritten to one that keeps
// its place, do not. Entries that name a record twice are no build either.
TEST(IndexBuild, AnIndexHoldsTheBuildOnlyOfTheKeysTheFileHoldsNow) {
  constexpr int kCount = 40000;  // three slices
  Drive d;
  const std::string path = d.dir.file("T.DBF");
  write_bytes(path, testing_dbf::table_bytes(kFields, random_records(3, kCount)));
  PosixFileSystem fs;
  Failure failure;
  auto file = DbfFile::open(fs, path, failure, -1, false, /*shared_read=*/true);
  ASSERT_TRUE(file) << failure.cause;
  const std::string bytes = read_bytes(path);
  const off_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9])
                                                                  << 8;
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  for (const char* name : {"K30", "NUM"}) {
    const int field = find_field(*file, name);
    RecordIndex index("unused.NTX", field, file->field_spec(field));
    index.build(*file);
    ASSERT_TRUE(index.holds_build_of(*file)) << name;
    const auto at = [&](size_t position) { return index.at(position); };
    const struct {
      const char* what;
      long recno;
      std::string key;
      bool holds;
    } cases[] = {
        {"the first in the order made last", at(0), name[0] == 'N' ? "9999" : "~", false},
        {"the last made first", at(kCount - 1), name[0] == 'N' ? " -99" : "", false},
        {"one at a slice's border", at(kCount / 3), name[0] == 'N' ? "9999" : "~", false},
        {"one rewritten as its own bytes", at(kCount / 2),
         std::string(file->field_bytes(at(kCount / 2), field)), true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      const std::string was(file->field_bytes(c.recno, field));
      std::string key = c.key;
      key.resize(was.size(), ' ');
      if (name[0] == 'N') key = std::string(was.size() - c.key.size(), ' ') + c.key;
      const off_t place = header + static_cast<off_t>(file->record(c.recno) - file->record(1)) +
                          static_cast<off_t>(file->offset(field));
      ASSERT_EQ(::pwrite(fd, key.data(), key.size(), place), static_cast<ssize_t>(key.size()));
      EXPECT_EQ(index.holds_build_of(*file), c.holds);
      ASSERT_EQ(::pwrite(fd, was.data(), was.size(), place), static_cast<ssize_t>(was.size()));
      EXPECT_TRUE(index.holds_build_of(*file));
    }
    std::vector<uint32_t> twice(static_cast<size_t>(kCount));
    for (size_t i = 0; i < twice.size(); ++i) twice[i] = static_cast<uint32_t>(at(i));
    twice[1] = twice[0];
    index.set_entries(twice);
    EXPECT_FALSE(index.holds_build_of(*file)) << name;
  }
  ::close(fd);
}
