// Opening .DBF tables made by other software, and refusing damaged ones cleanly.
#include <gtest/gtest.h>

#include <filesystem>

#include "dbf_builder.h"
#include "services/table/dbf_file.h"
#include "table_support.h"

using namespace table_testing;

namespace {

// Every record of the table in file order: TNUM as stored, '*' after a deleted one.
std::string records(Table& t) {
  std::string out;
  for (long n = 1; n <= t.reccount(); ++n) {
    t.go_to(n);
    std::string tnum = t.text("TNUM");
    tnum.erase(0, tnum.find_first_not_of(' '));
    out += (out.empty() ? "" : ",") + (tnum.empty() ? "_" : tnum) + (t.deleted() ? "*" : "");
  }
  return out;
}

}  // namespace

// Fixtures: README.md in the fixtures folder says which software made each and how.
TEST(DbfOpen, ReadsWhatOtherSoftwareWrote) {
  const struct {
    const char* fixture;
    const char* records;
  } cases[] = {
      {"tapes8_pydbf.DAT", "1,2,3,4,0,6*,9999,7,_"},
      {"odd_no_eof_marker.DAT", "1,2,3,4,0,6*,9999,7,_"},
      // Whole records past the count are taken on, as other readers show them.
      {"odd_count_too_small.DAT", "1,2,3,4,0,6*,9999,7"},
      {"odd_tnum_nondigits.DAT", "1,2,1a2,4,0,6*,9999,7,_"},
      {"tapes3_ogr_noeof.DAT", "1,****,3*"},
      {"reordered_extra_pydbf.DAT", "1,2,3,4"},
      {"empty_pydbf.DAT", ""},
      {"empty_shapelib.DAT", ""},
      {"empty_ogr.DAT", ""},
  };
  for (const auto& c : cases) {
    Drive d;
    d.copy(c.fixture, "T.DAT");
    auto t = d.table();
    ASSERT_TRUE(t->use("B:T.DAT")) << c.fixture;
    EXPECT_EQ(records(*t), c.records) << c.fixture;
    EXPECT_TRUE(d.failures.empty()) << c.fixture;
  }
}

TEST(DbfOpen, ReadsFieldsByNameWithWidthsFromTheHeader) {
  Drive d;
  d.copy("reordered_extra_pydbf.DAT", "T.DAT");
  auto t = d.table();
  ASSERT_TRUE(t->use("B:T.DAT"));
  EXPECT_EQ(t->field_count(), 24);
  EXPECT_EQ(t->field("tnum"), 13);
  EXPECT_EQ(t->field_spec(t->field("BOUGHT")).type, 'D');
  t->go_to(3);
  EXPECT_EQ(t->number("TNUM"), 3);
  EXPECT_EQ(t->text("TITLE"), std::string("Summer Hits").append(19, ' '));
  EXPECT_EQ(t->text("BOUGHT").size(), 8u);
}

TEST(DbfOpen, NumbersThatAreNotNumbersReadAsValNeverACrash) {
  Drive d;
  d.copy("odd_tnum_nondigits.DAT", "A.DAT");
  d.copy("tapes3_ogr_noeof.DAT", "B.DAT");
  auto t = d.table();
  ASSERT_TRUE(t->use("B:A.DAT"));
  t->go_to(3);
  EXPECT_EQ(t->number("TNUM"), 1);  // " 1a2"
  ASSERT_TRUE(t->use("B:B.DAT"));
  t->go_to(2);
  EXPECT_EQ(t->number("TNUM"), 0);  // "****"
}

// Every fixture, good or damaged: opening (and closing) leaves the file's bytes alone.
TEST(DbfOpen, NeverChangesTheFile) {
  for (const auto& entry : std::filesystem::directory_iterator(SPOOL_FIXTURES_DIR)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".DAT" && name != "COLOUR.SET") continue;
    Drive d;
    const std::string path = d.copy(name, "T.DAT");
    const std::string before = read_bytes(path);
    {
      auto t = d.table();
      t->use("B:T.DAT");
      for (t->go_top(); !t->eof(); t->skip()) t->text(0);
    }
    EXPECT_EQ(read_bytes(path), before) << name;
  }
}

TEST(DbfOpen, RefusesDamagedFilesWithInvalidDataAndACause) {
  const struct {
    const char* fixture;
    const char* cause;
  } cases[] = {
      {"bad_truncated_mid_record.DAT", "file cut short in record 5"},
      {"bad_count_too_large.DAT", "record count past the end of the file"},
      {"bad_header_len_past_end.DAT", "header length past the end of the file"},
      {"bad_unknown_field_type.DAT", "field SS210 has an unknown type 'X'"},
      {"bad_zero_length.DAT", "empty file"},
  };
  for (const auto& c : cases) {
    Drive d;
    const std::string path = d.copy(c.fixture, "T.DAT");
    auto t = d.table();
    EXPECT_FALSE(t->use("B:T.DAT")) << c.fixture;
    EXPECT_FALSE(t->is_open());
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->text(0), "");
    ASSERT_EQ(d.failures.size(), 1u) << c.fixture;
    EXPECT_EQ(d.failures[0].dos_error, 13);
    EXPECT_EQ(d.failures[0].cause, c.cause);
    EXPECT_EQ(d.failures[0].file, path);
  }
}

// Damage made here by editing a small table's header bytes.
TEST(DbfOpen, RefusesHeadersThatContradictThemselves) {
  using testing_dbf::Field;
  const std::string good = testing_dbf::table_bytes({{"TNUM", 'N', 4}, {"TITLE", 'C', 30}},
                                                    {{{{"TNUM", "1"}, {"TITLE", "A"}}}});
  const struct {
    const char* what;
    size_t at;
    char byte;
    const char* cause;
  } cases[] = {
      {"title width 0", 32 + 32 + 16, 0, "field TITLE has width 0"},
      {"title width 31", 32 + 32 + 16, 31, "record length does not match the fields"},
      {"record length 36", 10, 36, "record length does not match the fields"},
      {"no end mark", 32 + 64, 'X', "no end mark after the field list"},
      {"nameless field", 32, 0, "a field without a name"},
      {"header length 20", 8, 20, "header length too small"},
  };
  for (const auto& c : cases) {
    Drive d;
    std::string bytes = good;
    bytes[c.at] = c.byte;
    write_bytes(d.dir.file("T.DBF"), bytes);
    auto t = d.table();
    EXPECT_FALSE(t->use("B:T")) << c.what;
    ASSERT_EQ(d.failures.size(), 1u) << c.what;
    EXPECT_EQ(d.failures[0].dos_error, 13) << c.what;
    EXPECT_EQ(d.failures[0].cause, c.cause) << c.what;
    EXPECT_EQ(read_bytes(d.dir.file("T.DBF")), bytes) << c.what;
  }
}

TEST(DbfOpen, ChecksTheFieldsTheCallerNeeds) {
  Drive d;
  d.copy("COLOUR.SET", "COLOUR.SET");
  auto t = d.table();
  EXPECT_TRUE(t->use("B:COLOUR.SET", {{"SYA", 'C'}, {"dat", 'C'}}));
  EXPECT_FALSE(t->use("B:COLOUR.SET", {{"SYA", 'N'}}));
  EXPECT_FALSE(t->use("B:COLOUR.SET", {{"TNUM", 'N'}}));
  EXPECT_FALSE(t->is_open());
  ASSERT_EQ(d.failures.size(), 2u);
  EXPECT_EQ(d.failures[0].dos_error, 13);
  EXPECT_EQ(d.failures[0].cause, "field SYA of another type");
  EXPECT_EQ(d.failures[1].cause, "field TNUM missing");
}

TEST(DbfOpen, ReportsMissingFilesAndDrives) {
  Drive d;
  auto t = d.table();
  EXPECT_FALSE(t->use("B:NOTHERE"));
  EXPECT_FALSE(t->use("Q:KESTREL.DAT"));
  ASSERT_EQ(d.failures.size(), 2u);
  EXPECT_EQ(d.failures[0].dos_error, 2);
  EXPECT_EQ(d.failures[0].file, d.dir.file("NOTHERE.DBF"));  // ".DBF" added
  EXPECT_EQ(d.failures[1].dos_error, 15);
}

TEST(DbfOpen, ASecondOpenerGetsASharingViolationAndTheFirstGoesOn) {
  Drive d;
  d.copy("tapes8_pydbf.DAT", "T.DAT");
  auto first = d.table();
  auto second = d.table();
  ASSERT_TRUE(first->use("B:T.DAT"));
  EXPECT_FALSE(second->use("b:t.dat"));
  ASSERT_EQ(d.failures.size(), 1u);
  EXPECT_EQ(d.failures[0].dos_error, 32);
  first->append_blank();
  EXPECT_EQ(first->reccount(), 10);
  first->pack();  // the lock moves to the packed file
  EXPECT_FALSE(second->use("B:T.DAT"));
  EXPECT_EQ(d.failures.size(), 2u);
  first->close();
  EXPECT_TRUE(second->use("B:T.DAT"));
  EXPECT_EQ(second->reccount(), 9);
}

TEST(DbfHeader, NewHeadersSayCodePage437AndTheDate) {
  const std::string h =
      new_dbf_header({{"TNUM", 'N', 4, 0}, {"TITLE", 'C', 30, 0}}, 2, DbfDate{2024, 3, 15});
  ASSERT_EQ(h.size(), 32u + 64u + 1u);
  EXPECT_EQ(h[0], 0x03);
  EXPECT_EQ(h.substr(1, 3), std::string("\x7c\x03\x0f", 3));
  EXPECT_EQ(h[4], 2);
  EXPECT_EQ(h[8], 97);
  EXPECT_EQ(h[10], 35);
  EXPECT_EQ(h[29], 0x01);
  EXPECT_EQ(h.back(), 0x0D);
  DbfLayout layout;
  EXPECT_EQ(parse_dbf_header(h, layout), "");
  EXPECT_EQ(layout.offsets, (std::vector<uint32_t>{1, 5}));
}
