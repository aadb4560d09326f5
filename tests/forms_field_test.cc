// GET and READ on the fields of a real table's current record.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "dbf_builder.h"
#include "services/dos/dos.h"
#include "services/screen/screen.h"
#include "services/table/table.h"

namespace {

namespace db = testing_dbf;

// One record: NUM N 4, AMOUNT N 7.2, NAME C 6, NOTE C 4.
struct FieldBench {
  // The members are built in this order and each later one needs an earlier one: path and dos take
  // their value from dir, table is built on dos, and forms on screen and display. Moving a line up
  // would hand over something not yet built.
  std::string dir;
  std::string path;
  Dos dos;
  Table table{dos};
  Screen screen;
  HeadlessDisplay display;
  Forms forms{screen, display};

  static std::string make_dir() {
    // mkdtemp writes the final name over the X's, so the template must be a writable array; the
    // returned pointer is into it and is copied to a string before the array goes away.
    char templ[] = "/tmp/forms_field_XXXXXX";
    return mkdtemp(templ);
  }

  explicit FieldBench(db::Record record = {{{"NUM", "12"},
                                            {"AMOUNT", "3.50"},
                                            {"NAME", "Robin"},
                                            {"NOTE", "abcd"}}})
      : dir(make_dir()), path(dir + "/T.DBF"), dos({{"SPOOL_DRIVE_C", dir}}) {
    // The file must exist before use() opens it. SPOOL_DRIVE_C maps drive C to dir, so "C:T.DBF"
    // below is this same file.
    db::write_file(path,
                   db::table_bytes(
                       {{"NUM", 'N', 4}, {"AMOUNT", 'N', 7, 2}, {"NAME", 'C', 6}, {"NOTE", 'C', 4}},
                       {record}));
    table.set_failure_handler([](const Failure& f) { ADD_FAILURE() << f.file << ": " << f.cause; });
    EXPECT_TRUE(table.use("C:T.DBF"));
  }
  ~FieldBench() {
    table.close();
    std::filesystem::remove_all(dir);
  }

  // Each label goes one row below the cursor, and the GET starts one column after the label. The
  // fields thus stand in rows 1 to 4 at columns 4, 7, 5 and 5, which the tests count on.
  void get_all() {
    for (const char* name : {"NUM", "AMOUNT", "NAME", "NOTE"}) {
      screen.say(screen.cursor_row() + 1, 0, name);
      forms.get(field(table, name));
    }
  }
  // The record's bytes in the file, after the deletion flag.
  std::string stored() const {
    std::string bytes = db::read_file(path);
    // The header's length is a 16-bit number, low byte first. The casts keep a byte of 0x80 or
    // more from turning negative before the two are joined.
    size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9])
                                                               << 8;
    return bytes.substr(header + 1, 4 + 7 + 6 + 4);
  }
};

// AMOUNT is seven wide and starts at column 7, so "   3.50" fills columns 7 to 13 in the enhanced
// colour and column 14 is already outside.
TEST(FieldGet, ShowsEachFieldInItsWidthNumbersRightAligned) {
  FieldBench b;
  b.get_all();
  EXPECT_EQ(b.screen.text(1, 0, 9), "NUM   12 ");
  EXPECT_EQ(b.screen.text(2, 0, 15), "AMOUNT    3.50 ");
  EXPECT_EQ(b.screen.text(3, 0, 12), "NAME Robin  ");
  EXPECT_EQ(b.screen.text(4, 0, 9), "NOTE abcd");
  for (int c = 7; c < 14; ++c) EXPECT_EQ(b.screen.cell(2, c).attr, (Attr{0, 7, false})) << c;
  EXPECT_EQ(b.screen.cell(2, 14).attr, (Attr{7, 0, false}));
}

TEST(FieldGet, ABlankRecordShowsARightAlignedZeroAndBlanks) {
  FieldBench b(db::Record{});
  b.get_all();
  EXPECT_EQ(b.screen.text(1, 4, 4), "   0");
  EXPECT_EQ(b.screen.text(2, 7, 7), "   0.00");
  EXPECT_EQ(b.screen.text(3, 5, 6), "      ");
}

// The missing field adds nothing to the pending list, so READ returns 0 at once and the queued key
// stays unread.
TEST(FieldGet, ANameTheTableLacksEditsNothing) {
  FieldBench b;
  b.forms.get(5, 5, field(b.table, "NOSUCH"));
  EXPECT_EQ(b.screen.text(5, 5, 4), "    ");
  b.display.push_key('x');
  EXPECT_EQ(b.forms.read(), 0);
  EXPECT_EQ(b.display.keys_left(), 1u);
}

// A field is stored on leaving it, not at the end of READ. The check is queued between the keys,
// so it runs when READ asks for the first key of AMOUNT.
TEST(FieldRead, EachValueReachesTheFileWhenItsFieldIsLeft) {
  FieldBench b;
  b.get_all();
  std::string before = b.stored();
  b.display.push_text("7");
  b.display.push_key(key::enter);
  // In AMOUNT now: NUM is in the record and in the file already.
  b.display.at_next_key([&](const Screen&) {
    EXPECT_DOUBLE_EQ(b.table.number(b.table.field("NUM")), 7);
    EXPECT_EQ(b.stored().substr(0, 4), "   7");
  });
  b.display.push_text("1.25");
  b.display.push_key(key::enter);
  b.display.push_text("Sam");
  b.display.push_key(key::enter);
  b.display.push_text("wxyz");  // fills the last field: READ ends
  EXPECT_EQ(b.forms.read(), 'z');
  // Typing overwrites without clearing a character field: "Sam" over "Robin " leaves "Samin ".
  EXPECT_EQ(b.stored(), "   7   1.25Samin wxyz");
  EXPECT_NE(b.stored(), before);
  EXPECT_EQ(b.screen.text(2, 7, 7), "   1.25");
}

// The blank record is shown as 0 and 0.00, but leaving an untouched field must not write that text
// back. Comparing bytes, not numbers, would show such a rewrite.
TEST(FieldRead, PageDownAtOnceLeavesTheRecordsBytesAlone) {
  FieldBench b(db::Record{});
  b.get_all();
  std::string before = b.stored();
  b.display.push_key(key::page_down);
  EXPECT_EQ(b.forms.read(), key::page_down);
  EXPECT_EQ(b.stored(), before);
}

// The first Down stores 99, the second leaves AMOUNT as it was, and Esc drops only "Zed", in the
// record and on the screen.
TEST(FieldRead, EscKeepsTheFieldsLeftAndRestoresTheOneUnderTheCursor) {
  FieldBench b;
  b.get_all();
  b.display.push_text("99");
  b.display.push_key(key::down);
  b.display.push_key(key::down);
  b.display.push_text("Zed");
  b.display.push_key(key::esc);
  EXPECT_EQ(b.forms.read(), key::esc);
  EXPECT_EQ(b.stored(), "  99   3.50Robin abcd");
  EXPECT_EQ(b.screen.text(3, 5, 6), "Robin ");
}

// The picture limits editing to the first two characters. "Bo" fills them, which ends READ without
// Enter, and the tail "bin " is kept.
TEST(FieldRead, AShortPictureEditsTheHeadOfAField) {
  FieldBench b;
  b.forms.get(1, 0, field(b.table, "NAME"), "XX");
  EXPECT_EQ(b.screen.text(1, 0, 3), "Ro ");
  b.display.push_text("Bo");
  b.forms.read();
  EXPECT_EQ(b.table.text(b.table.field("NAME")), "Bobin ");
}

}  // namespace
