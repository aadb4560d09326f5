// The work area: moving, reading and writing fields, appending, deleting and packing.
#include "services/table/table.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

#include "dbf_builder.h"
#include "table_support.h"

using namespace table_testing;

namespace {

constexpr size_t kHeader = 769, kRecord = 665;  // the 23 tape fields

std::string pad(std::string s, size_t width = 30) {
  s.resize(width, ' ');
  return s;
}

// A tape table with these (tnum, title) records on drive B as T.DBF.
std::string small_table(Drive& d, const std::vector<std::pair<std::string, std::string>>& rows,
                        const std::vector<bool>& deleted = {}) {
  std::vector<testing_dbf::Record> records;
  for (size_t i = 0; i < rows.size(); ++i)
    records.push_back(
        {{{"TNUM", rows[i].first}, {"TITLE", rows[i].second}}, i < deleted.size() && deleted[i]});
  const std::string path = d.dir.file("T.DBF");
  write_bytes(path, testing_dbf::table_bytes(testing_dbf::tape_fields(), records));
  return path;
}

std::string record_bytes(const std::string& file, long n) {
  return file.substr(kHeader + (n - 1) * kRecord, kRecord);
}

}  // namespace

TEST(Table, WithNoTableEverythingReadsBlankAndGoesNowhere) {
  Drive d;
  auto t = d.table();
  EXPECT_FALSE(t->is_open());
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(t->recno(), 0);
  EXPECT_EQ(t->reccount(), 0);
  EXPECT_EQ(t->path(), "");
  EXPECT_EQ(t->field("TITLE"), -1);
  EXPECT_EQ(t->text("TITLE"), "");
  EXPECT_EQ(t->number("TNUM"), 0);
  EXPECT_EQ(t->field_spec(3).width, 0);
  t->go_top();
  t->skip(3);
  t->go_to(1);
  t->seek("x");
  t->locate_equal(1, "x");
  t->put(1, "x");
  t->put(0, 5.0);
  t->append_blank();
  t->delete_record();
  t->delete_equal(1, "x");
  t->pack();
  t->reindex();
  t->sync();
  EXPECT_FALSE(t->index_on("TITLE", "B:X"));
  EXPECT_FALSE(t->set_index("B:X"));
  EXPECT_TRUE(t->eof());
  EXPECT_TRUE(d.failures.empty());
  EXPECT_TRUE(d.dir.names().empty());
}

TEST(Table, SkipsInRecordOrderAndStopsAtTheEnds) {
  Drive d;
  small_table(d, {{"1", "A"}, {"2", "B"}, {"3", "C"}});
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  EXPECT_EQ(t->path(), d.dir.file("T.DBF"));
  const struct {
    long skip;
    long recno;
  } moves[] = {{0, 1}, {2, 3}, {-1, 2}, {-10, 1}, {1, 2}, {5, 4}, {1, 4}, {-1, 3}};
  for (const auto& m : moves) {
    t->skip(m.skip);
    EXPECT_EQ(t->recno(), m.recno) << "skip " << m.skip;
  }
  t->go_to(2);
  EXPECT_EQ(t->number("TNUM"), 2);
  t->go_to(7);
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(t->recno(), 4);
}

TEST(Table, TheEndPositionReadsBlankAndTakesNoWrites) {
  Drive d;
  const std::string path = small_table(d, {{"5", "Only"}});
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T.DBF"));
  t->skip();
  ASSERT_TRUE(t->eof());
  EXPECT_EQ(t->text("TITLE"), pad(""));
  EXPECT_EQ(t->text("TNUM"), "    ");
  EXPECT_EQ(t->number("TNUM"), 0);
  EXPECT_FALSE(t->deleted());
  const std::string before = read_bytes(path);
  t->put(t->field("TITLE"), "Nowhere");
  t->put(t->field("TNUM"), 9.0);
  t->delete_record();
  t->close();
  EXPECT_EQ(read_bytes(path), before);
}

TEST(Table, AnEmptyTableStandsAtItsEnd) {
  Drive d;
  d.copy("empty_shapelib.DAT", "T.DAT");
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T.DAT"));
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(t->recno(), 1);
  ASSERT_TRUE(t->index_on("TITLE", "B:T"));
  t->seek("A");
  EXPECT_TRUE(t->eof());
  t->skip(-1);
  EXPECT_TRUE(t->eof());
}

// Each put reaches the file at once, before any sync or close.
TEST(Table, PutStoresTheFieldAsTheFileHoldsIt) {
  const struct {
    const char* field;
    const char* text;  // nullptr: put the number
    double number;
    std::string stored;
  } cases[] = {
      {"TITLE", "Short", 0, pad("Short")},
      {"TITLE", "A title that runs well past thirty", 0, "A title that runs well past th"},
      {"TITLE", "  lead", 0, pad("  lead")},
      {"TNUM", nullptr, 7, "   7"},
      {"TNUM", nullptr, -3, "  -3"},
      {"TNUM", nullptr, 12345, "****"},
      {"TNUM", nullptr, 3.7, "   4"},
      {"TNUM", " 42", 0, "  42"},
      {"TNUM", "1a2", 0, "   1"},
      {"STAR", nullptr, 12, pad("12")},
  };
  for (const auto& c : cases) {
    Drive d;
    const std::string path = small_table(d, {{"1", "One"}, {"2", "Two"}});
    auto t = d.table();
    ASSERT_TRUE(t->use("B:T"));
    t->go_to(2);
    const int field = t->field(c.field);
    if (c.text)
      t->put(field, c.text);
    else
      t->put(field, c.number);
    EXPECT_EQ(t->text(field), c.stored) << c.field;
    const std::string file = read_bytes(path);
    const size_t offset =
        c.field == std::string("TNUM") ? 1 : (c.field == std::string("TITLE") ? 5 : 35);
    EXPECT_EQ(file.substr(kHeader + kRecord + offset, c.stored.size()), c.stored) << c.field;
    EXPECT_EQ(record_bytes(file, 1),
              record_bytes(testing_dbf::table_bytes(testing_dbf::tape_fields(),
                                                    {{{{"TNUM", "1"}, {"TITLE", "One"}}}}),
                           1));
  }
}

// The language byte says which code page the text is in. A table that names none (as
// several peers write it) holds code page 437 text: the first write into it says so, and
// nothing but a write does. A byte that names a code page, known here or not, stays.
TEST(Table, TheFirstWriteStatesCodePage437WhereTheLanguageByteIsZero) {
  enum class Write { none, field, flag, append, pack };
  const struct {
    unsigned char byte;
    Write write;
    unsigned char after;
    CodePage page;
  } cases[] = {
      {0x00, Write::none, 0x00, CodePage::cp437},   {0x00, Write::field, 0x01, CodePage::cp437},
      {0x00, Write::flag, 0x01, CodePage::cp437},   {0x00, Write::append, 0x01, CodePage::cp437},
      {0x00, Write::pack, 0x01, CodePage::cp437},   {0x01, Write::field, 0x01, CodePage::cp437},
      {0x57, Write::field, 0x57, CodePage::cp1252}, {0x03, Write::pack, 0x03, CodePage::cp1252},
      {0x02, Write::append, 0x02, CodePage::cp850}, {0x99, Write::field, 0x99, CodePage::cp437},
      {0x99, Write::pack, 0x99, CodePage::cp437},
  };
  for (const auto& c : cases) {
    Drive d;
    const std::string path =
        small_table(d, {{"1", "One"}, {"2", "Two"}}, {false, c.write == Write::pack});
    std::string bytes = read_bytes(path);
    bytes[29] = static_cast<char>(c.byte);
    write_bytes(path, bytes);
    {
      auto t = d.table();
      std::vector<CodePage> told;
      t->set_code_page_handler([&](CodePage p) { told.push_back(p); });
      ASSERT_TRUE(t->use("B:T"));
      EXPECT_EQ(t->code_page(), c.page);
      EXPECT_EQ(told.back(), c.page);
      t->go_to(2);
      switch (c.write) {
        case Write::none:
          t->text(t->field("TITLE"));
          t->sync();
          break;
        case Write::field:
          t->put(t->field("TITLE"), "Changed");
          break;
        case Write::flag:
          t->delete_record();
          break;
        case Write::append:
          t->append_blank();
          break;
        case Write::pack:  // record 2 was marked by other software
          t->pack();
          EXPECT_EQ(t->reccount(), 1);
          break;
      }
      EXPECT_EQ(static_cast<unsigned char>(read_bytes(path)[29]), c.after)
          << static_cast<int>(c.byte) << " " << static_cast<int>(c.write);
      t->close();
      EXPECT_EQ(told.back(), CodePage::cp437);
    }
    EXPECT_TRUE(d.failures.empty());
  }
}

TEST(Table, SyncStampsTheDateOfAChange) {
  Drive d;
  const std::string path = small_table(d, {{"1", "One"}});
  const std::string before = read_bytes(path);
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  t->sync();  // nothing written: nothing changes
  EXPECT_EQ(read_bytes(path), before);
  t->put(t->field("TITLE"), "Changed");
  t->sync();
  EXPECT_EQ(read_bytes(path).substr(1, 3), std::string("\x7c\x03\x0f", 3));  // 2024-03-15
}

TEST(Table, AppendBlankAddsABlankRecordWithTheEndMarkAndTheCount) {
  Drive d;
  const std::string path = small_table(d, {{"1", "One"}});
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  t->append_blank();
  EXPECT_EQ(t->recno(), 2);
  EXPECT_EQ(t->reccount(), 2);
  EXPECT_FALSE(t->eof());
  EXPECT_EQ(t->number("TNUM"), 0);
  EXPECT_EQ(t->text("TITLE"), pad(""));
  const std::string file = read_bytes(path);
  EXPECT_EQ(file.size(), kHeader + 2 * kRecord + 1);
  EXPECT_EQ(record_bytes(file, 2), std::string(kRecord, ' '));
  EXPECT_EQ(file.back(), '\x1a');
  EXPECT_EQ(file[4], 2);
  EXPECT_EQ(file.substr(1, 3), std::string("\x7c\x03\x0f", 3));
  t->put(t->field("TITLE"), "Two");
  t->go_top();
  t->skip();
  EXPECT_EQ(t->text("TITLE"), pad("Two"));
}

// A table with more records present than its header counts, as an append cut short
// leaves it: the count holds, and the next append writes at the count and cuts the rest.
// Whole records past the header's count: another writer's, kept (the count put right at
// the first write); blank ones after the last of those, what an append cut short leaves,
// are cut off by the next append.
TEST(Table, RecordsPastTheCountAreKeptUnlessBlank) {
  const std::string blank(kRecord, ' ');
  const struct {
    const char* what;
    std::string past;  // the bytes after the counted records (of odd_count_too_small, 6)
    long count;        // what USE finds
  } cases[] = {
      {"two records another writer added", "", 8},
      {"and a blank one after them", blank + "\x1a", 8},
      {"and part of one", blank.substr(0, 100), 8},
      {"a blank one between theirs", blank, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Drive d;
    const std::string path = d.copy("odd_count_too_small.DAT", "T.DAT");
    std::string before = read_bytes(path);
    const std::string theirs = before.substr(kHeader + 6 * kRecord, 2 * kRecord);
    ASSERT_EQ(theirs.substr(1, 4), "9999");
    if (std::string(c.what).find("between") != std::string::npos) {
      before.resize(kHeader + 7 * kRecord);
      before += c.past + theirs.substr(kRecord) + "\x1a";
    } else {
      before.resize(kHeader + 8 * kRecord);
      before += c.past.empty() ? "\x1a" : c.past;
    }
    write_bytes(path, before);
    auto t = d.table();
    ASSERT_TRUE(t->use("B:T.DAT"));
    EXPECT_EQ(t->reccount(), c.count);
    EXPECT_EQ(read_bytes(path), before);  // opening writes nothing
    t->append_blank();
    EXPECT_EQ(t->reccount(), c.count + 1);
    const std::string file = read_bytes(path);
    ASSERT_EQ(file.size(), kHeader + (c.count + 1) * kRecord + 1);
    EXPECT_EQ(file.substr(4, 4), std::string({static_cast<char>(c.count + 1), 0, 0, 0}));
    EXPECT_EQ(file.substr(kHeader, c.count * kRecord), before.substr(kHeader, c.count * kRecord));
    EXPECT_EQ(record_bytes(file, c.count + 1), blank);
    EXPECT_EQ(file.back(), '\x1a');
  }
  // A field's write puts the count right, so other software counts the same.
  Drive d;
  const std::string path = d.copy("odd_count_too_small.DAT", "T.DAT");
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T.DAT"));
  t->go_to(8);
  t->put(t->field("TITLE"), "Kept");
  EXPECT_EQ(read_bytes(path)[4], 8);
  EXPECT_EQ(d.failures.size(), 0u);
}

TEST(Table, AppendToAFileWithoutTheEndMark) {
  Drive d;
  const std::string path = d.copy("tapes3_ogr_noeof.DAT", "T.DAT");
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T.DAT"));
  t->append_blank();
  t->put(t->field("TITLE"), "Four");
  t->close();
  ASSERT_TRUE(t->use("B:T.DAT"));
  EXPECT_EQ(walk(*t), (std::vector<std::string>{"1 Caf\x82 Nights", "0 No Number Set",
                                                "3 Gone Tomorrow", "0 Four"}));
  EXPECT_EQ(read_bytes(path).back(), '\x1a');
}

TEST(Table, DeleteMarksAndNothingHidesTheMarkedRecords) {
  Drive d;
  const std::string path = small_table(
      d, {{"1", "Summer Hits"}, {"2", "Other"}, {"3", "Summer Hits Two"}, {"4", "Summer"}});
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  t->go_to(2);
  t->delete_record();
  EXPECT_TRUE(t->deleted());
  EXPECT_EQ(read_bytes(path)[kHeader + kRecord], '*');
  // String equality with the whole 30-character answer: exactly the equal titles.
  t->delete_equal(t->field("TITLE"), pad("Summer Hits"));
  EXPECT_TRUE(t->eof());
  std::string flags;
  for (t->go_top(); !t->eof(); t->skip()) flags += t->deleted() ? '*' : '.';
  EXPECT_EQ(flags, "**..");
  EXPECT_EQ(walk(*t).size(), 4u);
}

TEST(Table, PackRemovesTheMarkedRecordsAndKeepsEverythingElse) {
  Drive d;
  const std::string path = d.copy("tapes8_pydbf.DAT", "T.DAT");
  const auto perms = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                     std::filesystem::perms::group_read;
  std::filesystem::permissions(path, perms);
  const std::string before = read_bytes(path);
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T.DAT"));
  t->go_to(3);
  t->delete_record();
  const std::string marked = read_bytes(path);
  t->pack();
  EXPECT_EQ(std::filesystem::status(path).permissions(), perms);
  EXPECT_EQ(t->reccount(), 7);  // record 6 came marked
  EXPECT_EQ(t->recno(), 1);
  const std::string after = read_bytes(path);
  ASSERT_EQ(after.size(), kHeader + 7 * kRecord + 1);
  EXPECT_EQ(after[4], 7);
  EXPECT_EQ(after.substr(1, 3), std::string("\x7c\x03\x0f", 3));
  // Every other header byte as it was.
  EXPECT_EQ(after.substr(0, 1), before.substr(0, 1));
  EXPECT_EQ(after.substr(8, kHeader - 8), before.substr(8, kHeader - 8));
  const long kept[] = {1, 2, 4, 5, 7, 8, 9};
  for (long n = 1; n <= 7; ++n)
    EXPECT_EQ(record_bytes(after, n), record_bytes(before, kept[n - 1])) << n;
  EXPECT_EQ(after.back(), '\x1a');
  EXPECT_EQ(d.dir.names(), (std::vector<std::string>{"BACKUP", "T.DAT"}));
  // The table as it stood before the pack, kept under the clock's time.
  EXPECT_EQ(read_bytes(d.dir.file("BACKUP/T-20240315-100000.DAT")), marked);
  EXPECT_TRUE(d.failures.empty());
}

TEST(Table, PackOfAPeerFileKeepsItsLanguageByteAndDescriptorBytes) {
  Drive d;
  const std::string path = d.copy("empty_shapelib.DAT", "T.DAT");
  const std::string before = read_bytes(path);
  {
    auto t = d.table();
    ASSERT_TRUE(t->use("B:T.DAT"));
    t->append_blank();
    t->append_blank();
    t->delete_record();
    t->pack();
    EXPECT_EQ(t->reccount(), 1);
  }
  const std::string after = read_bytes(path);
  EXPECT_EQ(after[29], before[29]);
  EXPECT_EQ(after.substr(8, kHeader - 8), before.substr(8, kHeader - 8));
}

TEST(Table, PackThroughASymbolicLinkPacksTheFileItNames) {
  Drive d;
  const std::string real = d.copy("tapes8_pydbf.DAT", "REAL.DAT");
  std::filesystem::create_symlink(real, d.dir.file("T.DAT"));
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T.DAT"));
  t->pack();
  EXPECT_EQ(t->reccount(), 8);
  EXPECT_TRUE(std::filesystem::is_symlink(d.dir.file("T.DAT")));
  EXPECT_EQ(read_bytes(real).size(), kHeader + 8 * kRecord + 1);
}

TEST(Table, LocateFindsFromTheCurrentRecordOn) {
  Drive d;
  small_table(d, {{"1", "Alpha"}, {"2", "Beta"}, {"3", "Alpha"}, {"4", "Gamma"}});
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  const int title = t->field("TITLE");
  t->locate_equal(title, pad("Alpha"));
  EXPECT_EQ(t->recno(), 1);
  t->skip();
  t->locate_equal(title, "Alpha");
  EXPECT_EQ(t->recno(), 3);
  t->locate_equal(title, "alpha");
  EXPECT_TRUE(t->eof());
  t->go_top();
  t->locate_equal(t->field("TNUM"), "4");
  EXPECT_EQ(t->recno(), 4);
  t->go_top();
  t->locate([&] { return t->number("TNUM") > 1.5; });
  EXPECT_EQ(t->recno(), 2);
  t->go_top();
  t->locate_equal(-1, "x");
  EXPECT_TRUE(t->eof());
}

TEST(Table, EraseDeletesAFileAndSaysNothingOfAMissingOne) {
  Drive d;
  write_bytes(d.dir.file("TEMP.NTX"), "x");
  auto t = d.table();
  t->erase("B:TEMP.NTX");
  t->erase("B:TEMP.NTX");
  EXPECT_TRUE(d.dir.names().empty());
  EXPECT_TRUE(d.failures.empty());
  t->erase("Q:TEMP.NTX");
  ASSERT_EQ(d.failures.size(), 1u);
  EXPECT_EQ(d.failures[0].dos_error, 15);
}

// A table used to hold its lock keeps it through the USE of other tables, takes it back
// when used again, and lets it go when another file is used the same way.
TEST(Table, AHeldLockOutlivesTheTableUntilAnotherIsHeld) {
  Drive d;
  std::filesystem::copy_file(small_table(d, {{"1", "A"}}), d.dir.file("U.DBF"));
  d.copy("COLOUR.SET", "COLOUR.SET");
  auto t = d.table();
  auto other = d.table();
  ASSERT_TRUE(t->use("B:T", {}, UseMode::hold_lock));
  ASSERT_TRUE(t->use("B:COLOUR.SET"));
  EXPECT_FALSE(other->use("B:T"));
  ASSERT_EQ(d.failures.size(), 1u);
  EXPECT_EQ(d.failures[0].dos_error, 32);
  EXPECT_TRUE(t->use("B:T", {}, UseMode::hold_lock));  // taken back, no report
  t->close();
  EXPECT_FALSE(other->use("B:T"));
  EXPECT_EQ(d.failures.size(), 2u);
  EXPECT_TRUE(t->use("B:U", {}, UseMode::hold_lock));  // another drive's table: T goes free
  EXPECT_TRUE(other->use("B:T"));
  EXPECT_EQ(d.failures.size(), 2u);
}

TEST(Table, UseClosesTheTableInUseWithItsIndexes) {
  Drive d;
  small_table(d, {{"2", "B"}, {"1", "A"}});
  d.copy("COLOUR.SET", "COLOUR.SET");
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T"));
  ASSERT_TRUE(t->index_on("TITLE", "B:T"));
  ASSERT_TRUE(t->use("B:COLOUR.SET"));
  EXPECT_EQ(t->reccount(), 1);
  EXPECT_EQ(t->text("DAT"), "C");
  t->seek("C");  // no index is open now: nothing is found
  EXPECT_TRUE(t->eof());
  EXPECT_FALSE(t->use("B:MISSING"));
  EXPECT_FALSE(t->is_open());
  // The closed table is free for another opener.
  auto other = d.table();
  EXPECT_TRUE(other->use("B:T"));
}

// A header that claims billions of records, over a sparse file as long as they would be:
// every index statement reports insufficient memory (DOS error 8) and goes on without the
// index, instead of the program aborting. Run in a child held to 64 GB of address space, so
// that the allocation fails on any machine. The address sanitizer's allocator aborts on such
// an allocation rather than failing it, so there the test cannot run.
TEST(Table, ATableThatClaimsBillionsOfRecordsIsReportedAsOutOfMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer aborts on the allocation";
#endif
  Drive d;
  const uint32_t count = 4'000'000'000u;
  std::string header = testing_dbf::table_bytes({{"F", 'C', 1}}, {});
  header.pop_back();  // the end mark
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>(count >> (8 * i) & 0xFF);
  write_bytes(d.dir.file("BIG.DBF"), header);
  std::filesystem::resize_file(d.dir.file("BIG.DBF"), header.size() + uint64_t{count} * 2);
  const auto in_child = [&] {
    const rlimit limit{uint64_t{64} << 30, uint64_t{64} << 30};
    setrlimit(RLIMIT_AS, &limit);
    auto t = d.table();
    bool sound = t->use("B:BIG") && t->reccount() == count;
    sound = sound && !t->index_on("F", "B:BIG");
    t->seek("x");
    sound = sound && t->eof();
    t->reindex();
    sound = sound && d.failures.size() == 1 && d.failures[0].dos_error == 8 &&
            d.failures[0].file == d.dir.file("BIG.NTX");
    std::exit(sound ? 0 : 1);
  };
  EXPECT_EXIT(in_child(), ::testing::ExitedWithCode(0), "");
}
