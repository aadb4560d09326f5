// Damaged files, made here by editing good ones: every cut, counts and lengths that
// contradict the file, descriptors out of true, for tables, our index files and report
// definitions. Each is refused with the failure report's invalid data (13) and a cause, or,
// where the format allows it, read without harm; nothing crashes, and opening a file never
// changes it. (The fixtures made by other software: dbf_format_test.cc.)
#include <gtest/gtest.h>

#include <functional>

#include "dbf_builder.h"
#include "report_support.h"
#include "scenario.h"
#include "services/report/report_definition.h"
#include "table_support.h"

using namespace table_testing;

namespace {

constexpr size_t kHeader = 32 + 3 * 32 + 1;  // TNUM, TITLE, STAR
constexpr size_t kRecord = 1 + 4 + 30 + 30;
constexpr size_t kRecords = 4;

std::string good_table() {
  std::vector<testing_dbf::Record> records;
  const char* titles[] = {"Delta", "Alpha", "Charlie", "Alpha"};
  for (size_t i = 0; i < kRecords; ++i)
    records.push_back({{{"TNUM", std::to_string(i + 1)}, {"TITLE", titles[i]}, {"STAR", "S"}}});
  records[2].deleted = true;
  return testing_dbf::table_bytes({{"TNUM", 'N', 4}, {"TITLE", 'C', 30}, {"STAR", 'C', 30}},
                                  records);
}

// Writes `n` bytes of `v` at `at`, little-endian; bytes past the eighth repeat the eighth.
void put_le(std::string& b, size_t at, size_t n, uint64_t v) {
  for (size_t i = 0; i < n; ++i)
    b[at + i] = static_cast<char>(v >> (8 * std::min<size_t>(i, 7)) & 0xFF);
}

enum class Expect { opens, refused, either };

// Opens `bytes` as B:T.DBF, reads every record and every field, closes; the file must be
// as it was. Returns whether it opened; a refusal must be invalid data with a cause.
bool open_and_read(const std::string& bytes, const std::string& what) {
  Drive d;
  write_bytes(d.dir.file("T.DBF"), bytes);
  bool opened;
  {
    auto t = d.table();
    opened = t->use("B:T");
    if (opened) {
      for (long n = 0; n <= t->reccount() + 1; ++n) {
        t->go_to(n);
        t->deleted();
        for (int f = 0; f < t->field_count(); ++f) t->text(f), t->number(f);
      }
      for (t->go_top(); !t->eof(); t->skip()) t->text(0);
    }
  }
  EXPECT_EQ(read_bytes(d.dir.file("T.DBF")), bytes) << what << ": the file changed";
  if (!opened) {
    EXPECT_EQ(d.failures.size(), 1u) << what;
    if (!d.failures.empty()) {
      EXPECT_EQ(d.failures[0].dos_error, 13) << what;
      EXPECT_FALSE(d.failures[0].cause.empty()) << what;
    }
  } else {
    EXPECT_TRUE(d.failures.empty()) << what;
  }
  return opened;
}

void expect(Expect e, const std::string& bytes, const std::string& what) {
  const bool opened = open_and_read(bytes, what);
  if (e == Expect::opens) {
    EXPECT_TRUE(opened) << what;
  } else if (e == Expect::refused) {
    EXPECT_FALSE(opened) << what;
  }
}

// A table that opens takes every kind of write, and opens again afterwards.
void expect_writes_work(const std::string& bytes, const std::string& what) {
  Drive d;
  write_bytes(d.dir.file("T.DBF"), bytes);
  {
    auto t = d.table();
    ASSERT_TRUE(t->use("B:T")) << what;
    t->index_on(t->field_spec(t->field_count() - 1).name, "B:T");
    t->append_blank();
    for (int f = 0; f < t->field_count(); ++f) {
      t->put(f, "1.5 text");
      t->put(f, -123456.789);
    }
    t->go_top();
    t->delete_record();
    t->seek("1");
    t->pack();
    t->reindex();
    for (t->go_top(); !t->eof(); t->skip()) t->text(0);
  }
  auto again = d.table();
  EXPECT_TRUE(again->use("B:T")) << what;
  EXPECT_TRUE(d.failures.empty()) << what << ": " << d.failures.front().cause;
}

}  // namespace

// Cut at every byte: only a missing end mark is harmless.
TEST(DamagedTable, EveryCutIsRefusedButTheEndMarksAlone) {
  const std::string good = good_table();
  ASSERT_EQ(good.size(), kHeader + kRecords * kRecord + 1);
  for (size_t length = 0; length <= good.size(); ++length)
    expect(length + 1 >= good.size() ? Expect::opens : Expect::refused, good.substr(0, length),
           "cut to " + std::to_string(length) + " bytes");
}

TEST(DamagedTable, CountsAndLengthsThatContradictTheFile) {
  const std::string good = good_table();
  const struct {
    const char* what;
    size_t at, size;
    uint64_t value;
    Expect expect;
  } cases[] = {
      {"count 0", 4, 4, 0, Expect::opens},
      {"count one too small", 4, 4, kRecords - 1, Expect::opens},
      {"count one too large", 4, 4, kRecords + 1, Expect::refused},
      {"count 65535", 4, 4, 0xFFFF, Expect::refused},
      {"count 2^31 - 1", 4, 4, 0x7FFFFFFF, Expect::refused},
      {"count 2^32 - 1", 4, 4, 0xFFFFFFFF, Expect::refused},
      {"header length 0", 8, 2, 0, Expect::refused},
      {"header length 32", 8, 2, 32, Expect::refused},
      {"header length 33", 8, 2, 33, Expect::refused},
      {"header length short of the end mark", 8, 2, kHeader - 1, Expect::refused},
      {"header length one past the end mark", 8, 2, kHeader + 1, Expect::either},
      {"header length at the end of the file", 8, 2, good.size(), Expect::refused},
      {"header length past the end", 8, 2, good.size() + 1, Expect::refused},
      {"header length 65535", 8, 2, 0xFFFF, Expect::refused},
      {"record length 0", 10, 2, 0, Expect::refused},
      {"record length 1", 10, 2, 1, Expect::refused},
      {"record length one short", 10, 2, kRecord - 1, Expect::refused},
      {"record length one more", 10, 2, kRecord + 1, Expect::refused},
      {"record length 65535", 10, 2, 0xFFFF, Expect::refused},
      {"TITLE width 0", 32 + 32 + 16, 1, 0, Expect::refused},
      {"TITLE width past the record", 32 + 32 + 16, 1, 255, Expect::refused},
      {"TNUM width 1", 32 + 16, 1, 1, Expect::refused},
      {"no terminator", kHeader - 1, 1, ' ', Expect::refused},
      {"terminator early", 32 + 64, 1, 0x0D, Expect::refused},
      {"no end-of-file byte", good.size() - 1, 1, ' ', Expect::opens},
      {"version 0", 0, 1, 0, Expect::opens},
      {"version 0x83", 0, 1, 0x83, Expect::opens},
      {"language driver 0x99", 29, 1, 0x99, Expect::opens},
      {"date 255/255/255", 1, 3, 0xFFFFFF, Expect::opens},
      {"TNUM decimals 255", 32 + 17, 1, 255, Expect::opens},
      {"TITLE decimals 200", 32 + 32 + 17, 1, 200, Expect::opens},
      {"a name of 11 characters, no NUL", 32 + 32 + 5, 6, 0x585858585858, Expect::opens},
      {"a field without a name", 32 + 32, 1, 0, Expect::refused},
      {"descriptor bytes we do not use", 32 + 32 + 18, 8, 0xFFFFFFFFFFFFFFFF, Expect::opens},
      {"a flag byte that is neither blank nor *", kHeader, 1, 'X', Expect::opens},
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    put_le(bytes, c.at, c.size, c.value);
    expect(c.expect, bytes, c.what);
  }
}

// Widths that agree with the record length but not with the file, and the same fields made
// consistent again by a longer record: refused, then read.
TEST(DamagedTable, AWiderFieldNeedsTheBytesToMatch) {
  std::string bytes = good_table();
  put_le(bytes, 32 + 32 + 16, 1, 254);  // TITLE 254 wide
  put_le(bytes, 10, 2, kRecord - 30 + 254);
  expect(Expect::refused, bytes, "TITLE 254 wide over 30-byte data");
  bytes.resize(kHeader);
  bytes += std::string((kRecord - 30 + 254) * kRecords, 'Z') + '\x1a';
  expect(Expect::opens, bytes, "TITLE 254 wide with its data");
  expect_writes_work(bytes, "TITLE 254 wide with its data");
}

TEST(DamagedTable, EveryTypeByteIsKnownOrRefused) {
  for (int type = 0; type < 256; ++type) {
    std::string bytes = good_table();
    bytes[32 + 32 + 11] = static_cast<char>(type);
    const bool known =
        std::string_view("CNDLFM").find(static_cast<char>(type)) != std::string_view::npos &&
        type != 0;
    expect(known ? Expect::opens : Expect::refused, bytes, "TITLE of type " + std::to_string(type));
    if (known)
      expect_writes_work(bytes, "TITLE of type " + std::string(1, static_cast<char>(type)));
  }
}

// What opens though it looks odd also takes writes: the write round on each.
TEST(DamagedTable, OddButOpenTablesTakeWrites) {
  const std::string good = good_table();
  const struct {
    const char* what;
    size_t at, size;
    uint64_t value;
  } cases[] = {
      {"TNUM decimals 255", 32 + 17, 1, 255},
      {"TNUM decimals 3 in width 4", 32 + 17, 1, 3},
      {"count 0 with records after it", 4, 4, 0},
      {"no end-of-file byte", good.size() - 1, 1, ' '},
      {"a name of 11 characters", 32 + 64 + 4, 7, 0x58585858585858},
      {"two fields of one name", 32 + 64, 5, 0x454C544954},  // STAR renamed TITLE
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    put_le(bytes, c.at, c.size, c.value);
    expect_writes_work(bytes, c.what);
  }
}

// Index files ---------------------------------------------------------------------------

namespace {

// The good table with its index on TITLE written by the service; both files' bytes.
struct Indexed {
  std::string table = good_table(), index;
  Indexed() {
    Drive d;
    write_bytes(d.dir.file("T.DBF"), table);
    auto t = d.table();
    t->use("B:T");
    t->index_on("TITLE", "B:T");
    t->close();
    index = read_bytes(d.dir.file("T.NTX"));
  }
};

uint32_t fnv1a(std::string_view bytes) {
  uint32_t hash = 2166136261u;
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// The index file with its entries replaced, the count and the hash made to agree.
std::string with_entries(std::string index, const std::vector<uint32_t>& entries) {
  index.resize(32);
  for (uint32_t e : entries) {
    std::string four(4, '\0');
    put_le(four, 0, 4, e);
    index += four;
  }
  put_le(index, 24, 4, entries.size());
  put_le(index, 28, 4, fnv1a(std::string_view(index).substr(32)));
  return index;
}

// Opens the table and then the index; walks, seeks and steps back; true when the index
// opened. The index file must be as it was; a refusal is invalid data.
bool open_index(const Indexed& x, const std::string& index, const std::string& what) {
  Drive d;
  write_bytes(d.dir.file("T.DBF"), x.table);
  write_bytes(d.dir.file("T.NTX"), index);
  bool opened;
  {
    auto t = d.table();
    EXPECT_TRUE(t->use("B:T"));
    opened = t->set_index("B:T");
    for (t->go_top(); !t->eof(); t->skip()) t->text(1);
    t->seek("Alpha");
    t->skip(-1);
    t->skip(-100);
    t->skip(100);
  }
  EXPECT_EQ(read_bytes(d.dir.file("T.NTX")), index) << what << ": the file changed";
  if (!opened) {
    EXPECT_EQ(d.failures.size(), 1u) << what;
    if (!d.failures.empty()) {
      EXPECT_EQ(d.failures[0].dos_error, 13) << what;
    }
  }
  // Edits through an index that opened: the index follows, nothing crashes.
  if (opened) {
    auto t = d.table();
    t->use("B:T");
    t->set_index("B:T");
    t->go_top();
    t->put(1, "Zulu");
    t->append_blank();
    t->put(1, "Bravo");
    t->go_top();
    t->delete_record();
    t->pack();
    for (t->go_top(); !t->eof(); t->skip()) t->text(1);
  }
  return opened;
}

}  // namespace

TEST(DamagedIndex, EveryCutIsRefused) {
  const Indexed x;
  ASSERT_EQ(x.index.size(), 32 + 4 * kRecords);
  for (size_t length = 0; length < x.index.size(); ++length)
    EXPECT_FALSE(open_index(x, x.index.substr(0, length), "cut to " + std::to_string(length)));
  EXPECT_TRUE(open_index(x, x.index, "whole"));
}

TEST(DamagedIndex, HeadersOutOfTrueAreRefused) {
  const Indexed x;
  const struct {
    const char* what;
    size_t at, size;
    uint64_t value;
  } cases[] = {
      {"magic", 0, 1, 'X'},
      {"version 2", 8, 1, 2},
      {"key type N for a character field", 9, 1, 'N'},
      {"key type 0", 9, 1, 0},
      {"key field that is not there", 10, 5, 0x4C54495458},  // "XTITL"
      {"key name without NUL", 10, 11, 0x5858585858585858},
      {"count one less", 24, 4, kRecords - 1},
      {"count one more", 24, 4, kRecords + 1},
      {"count 2^32 - 1", 24, 4, 0xFFFFFFFF},
      {"hash", 28, 1, 0},
      {"an entry changed under its hash", 32, 1, 9},
  };
  for (const auto& c : cases) {
    std::string bytes = x.index;
    put_le(bytes, c.at, c.size, c.value);
    EXPECT_FALSE(open_index(x, bytes, c.what)) << c.what;
  }
}

// Entries that agree with their hash but not with the table: what the index names that the
// table lacks is passed over; an order that is not the key's is walked as it stands.
TEST(DamagedIndex, EntriesTheTableDoesNotHaveArePassedOver) {
  const Indexed x;
  const struct {
    const char* what;
    std::vector<uint32_t> entries;
  } cases[] = {
      {"none", {}},
      {"record 0", {0, 2, 4, 3, 1}},
      {"records past the end", {2, 4, 5, 3, 1, 0xFFFFFFFF}},
      {"one record many times", {1, 1, 1, 1}},
      {"against the key order", {1, 3, 4, 2}},
      {"only what is not there", {0, 9, 0xFFFFFFFF}},
  };
  for (const auto& c : cases) EXPECT_TRUE(open_index(x, with_entries(x.index, c.entries), c.what));
}

// Report definitions --------------------------------------------------------------------

namespace {

// Parses `text`; when it parses, lists a small table with it. Either way no crash, and an
// error names the file and the line.
void parse_and_list(const std::string& text, const std::string& what) {
  std::string error;
  auto definition = parse_report(text, "KESLIST.FRM", error);
  if (!definition) {
    EXPECT_EQ(error.rfind("KESLIST.FRM:", 0), 0u) << what << ": " << error;
    return;
  }
  report_testing::Drive d;
  d.open({{"TNUM", 'N', 4}, {"TITLE", 'C', 30}, {"STAR", 'C', 30}},
         {report_testing::tape(1, "Alpha", "S"), report_testing::tape(2, "Beta", "T")});
  Failure failure;
  bool printed = false;
  d.print(*definition, &printed, &failure);
  if (!printed) {
    EXPECT_EQ(failure.dos_error, 13) << what;
  }
}

std::string supplied_report() {
  return read_bytes(std::string(SPOOL_SOURCE_DIR) + "/data/KESLIST.FRM");
}

}  // namespace

TEST(DamagedReport, EveryCutParsesOrPointsAtItsLine) {
  const std::string good = supplied_report();
  ASSERT_GT(good.size(), 100u);
  for (size_t length = 0; length <= good.size(); ++length)
    parse_and_list(good.substr(0, length), "cut to " + std::to_string(length));
}

TEST(DamagedReport, StrangeBytesAndSizes) {
  const std::string column = "column\ncontents: TNUM\nwidth: 4\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"NUL bytes", std::string("title: a\0b\n", 11) + column},
      {"an end-of-file byte mid-line", "title: x\x1a" + column},
      {"CR alone", "title: x\rpage width: 80\r" + column},
      {"a width of twenty digits", "column\ncontents: TNUM\nwidth: 99999999999999999999\n"},
      {"a negative width", "column\ncontents: TNUM\nwidth: -4\n"},
      {"deep parentheses", "column\ncontents: " + std::string(100000, '(') + "1" +
                               std::string(100000, ')') + "\nwidth: 4\n"},
      {"a long chain", "column\ncontents: 1" +
                           [] {
                             std::string s;
                             for (int i = 0; i < 20000; ++i) s += "+1";
                             return s;
                           }() +
                           "\nwidth: 9\n"},
      {"a line of a megabyte", "title: " + std::string(1 << 20, 'x') + "\n" + column},
      {"ten thousand columns",
       [&] {
         std::string s;
         for (int i = 0; i < 10000; ++i) s += column;
         return s;
       }()},
      {"every byte",
       [] {
         std::string s = "title: ";
         for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
         return s + "\ncolumn\ncontents: TITLE\nwidth: 30\n";
       }()},
      {"a string that never closes", "column\ncontents: \"abc\nwidth: 4\n"},
      {"functions with no arguments", "column\ncontents: SUBSTR() + LEFT() + STR()\nwidth: 4\n"},
      {"huge numbers", "column\ncontents: 1e308 * 1e308 / 0 + STR(1e300, 254, 15)\nwidth: 254\n"},
      {"SUBSTR far out", "column\ncontents: SUBSTR(TITLE, -99999999999, 99999999999)\nwidth: 9\n"},
      {"LEFT and RIGHT far out",
       "column\ncontents: LEFT(TITLE, 1e18) + RIGHT(TITLE, -1e18)\nwidth: 9\n"},
      {"STR of odd widths", "column\ncontents: STR(TNUM, -5, 99) + STR(TNUM, 1e10)\nwidth: 9\n"},
  };
  for (const auto& c : cases) parse_and_list(c.text, c.what);
}

// Every byte of the supplied definition changed in turn to a byte that often matters.
TEST(DamagedReport, EachByteChanged) {
  const std::string good = supplied_report();
  for (size_t at = 0; at < good.size(); ++at)
    for (char b : {'\0', '\n', ':', '(', '"', '9', '\x1a'}) {
      std::string text = good;
      text[at] = b;
      parse_and_list(text, "byte " + std::to_string(at));
    }
}

// A definition that does not read: the failure report, and the file stays as it was.
TEST(DamagedReport, LoadingReportsAndLeavesTheFile) {
  report_testing::Drive d;
  const std::string bad = "title: x\ncolumn\ncontents: TNUM +\nwidth: 4\n";
  d.write("KESLIST.FRM", bad);
  Failure failure;
  EXPECT_FALSE(load_report(d.dos(), "C:KESLIST", failure));
  EXPECT_EQ(failure.dos_error, 13);
  EXPECT_EQ(failure.cause.rfind("KESLIST.FRM:3: ", 0), 0u) << failure.cause;
  EXPECT_EQ(read_bytes(d.file("KESLIST.FRM")), bad);
}

// The whole program -----------------------------------------------------------------------

namespace {

// A tour of every menu, with I ready for the failure reports (a menu refuses a stray I).
std::vector<Scenario::Key> tour() {
  return {key::enter, "I", "I",       "1",        key::page_down,
          "N",        "I", "2",       "Nothing",  key::enter,
          "I",        "4", "Y",       "I",        "I",
          "2",        "I", "I",       "4",        "N",
          "1",        "I", "I",       "5",        "0",
          "I",        "3", "Nothing", key::enter, "I",
          "0"};
}

}  // namespace

// Each damaged file the program opens: its report (invalid data) where it is opened, the
// program goes on through every menu without it, and the file stays as it was.
TEST(DamagedFiles, TheProgramReportsEachAndGoesOn) {
  std::vector<std::pair<std::string, std::string>> cases;  // file name, bytes
  for (const char* bad :
       {"bad_truncated_mid_record.DAT", "bad_count_too_large.DAT", "bad_header_len_past_end.DAT",
        "bad_unknown_field_type.DAT", "bad_zero_length.DAT"})
    cases.emplace_back("KESTREL.DAT", read_bytes(fixture(bad)));
  std::vector<testing_dbf::Field> fields = testing_dbf::tape_fields();
  fields[0].type = 'C';  // TNUM of a type it cannot be
  cases.emplace_back("KESTREL.DAT", testing_dbf::table_bytes(fields, {}));
  fields = testing_dbf::tape_fields();
  fields.erase(fields.begin() + 2);  // no STAR
  cases.emplace_back("KESTREL.DAT", testing_dbf::table_bytes(fields, {}));
  const std::string settings =
      testing_dbf::table_bytes(testing_dbf::settings_fields(), {testing_dbf::Record{}});
  cases.emplace_back("COLOUR.SET", settings.substr(0, settings.size() - 20));
  cases.emplace_back("COLOUR.SET", "");
  cases.emplace_back("CUSTOM.NTX", "SPOOLNTX\x01N");
  cases.emplace_back("CUSTOM.NTX", std::string(64, '\0'));
  cases.emplace_back("KESLIST.FRM", "column\ncontents: TNUM +\nwidth: 4\n");
  cases.emplace_back("KESLIST.FRM", "column\ncontents: NOFIELD\nwidth: 4\n");
  for (const auto& [name, bytes] : cases) {
    Scenario s({tape(1, "Alpha", "S"), tape(2, "Beta", "T")});
    write_bytes(s.dir + "/" + name, bytes);
    std::string reports;  // row 0 of every failure report, one a line
    for (const Scenario::Key& k : tour()) {
      s.display.at_next_key([&reports](const Screen& sc) {
        if (sc.row_text(0).find("DOS error") != std::string::npos) reports += sc.row_text(0) + "\n";
      });
      s.keys({k});
    }
    s.run();
    const std::string what = name + " of " + std::to_string(bytes.size()) + " bytes";
    bool reported = false;
    for (size_t at = 0; (at = reports.find("DOS error 13", at)) != std::string::npos; ++at)
      reported |= reports.substr(at, reports.find('\n', at) - at).find(name) != std::string::npos;
    EXPECT_TRUE(reported) << what << ":\n" << reports;
    EXPECT_EQ(s.file(name), bytes) << what;
  }
}
