// A job's printout of one record: copied whole with the fields put in their places, it must
// give the bytes its pieces give one by one through the table's accessors, in every code
// page and at the end position.
#include "labels/record_printout.h"

#include <gtest/gtest.h>

#include "common/values.h"
#include "dbf_builder.h"
#include "table_support.h"

using namespace table_testing;

namespace {

const std::vector<testing_dbf::Field> fields = {
    {"NAME", 'C', 6}, {"COUNT", 'N', 4}, {"PRICE", 'N', 7, 2}, {"NOTE", 'C', 3}};

// The printout's bytes for the current record, made as the print jobs made them before
// there was a printout: piece after piece.
std::string by_pieces(const Table& t) {
  std::string out = "\r\nName: ";
  t.append_437(0, out);
  out += " count ";
  out += str(t.number(1), 5);
  out += "\r\n";
  out += str(t.number(2), 9, 1);
  out += str(0, 3);  // the missing field's number
  t.append_437(3, out);
  out += "|\r\n";
  return out;
}

RecordPrintout printout(const Table& t) {
  RecordPrintout p(t);
  p.line("Name: ").field(0).text(" count ").number(1, 5).line().number(2, 9, 1);
  p.number(-1, 3).field(-1).field(3).text("|").line();
  return p;
}

}  // namespace

TEST(RecordPrintout, GivesWhatItsPiecesGiveInEveryCodePageAndAtTheEnd) {
  const std::vector<testing_dbf::Record> records = {
      {{{"NAME", "Abc"}, {"COUNT", "  42"}, {"PRICE", "  -1.25"}, {"NOTE", "xyz"}}},
      {{{"NAME", "\x80t\xe9\xff"}, {"COUNT", "9999"}, {"PRICE", "1234.56"}, {"NOTE", "\x9c"}}},
      {{{"NAME", ""}, {"COUNT", ""}, {"PRICE", "abc"}, {"NOTE", ""}}},
  };
  for (const char language : {'\x01', '\x57', '\x02'}) {
    SCOPED_TRACE(static_cast<int>(language));
    Drive d;
    std::string bytes = testing_dbf::table_bytes(fields, records);
    bytes[29] = language;
    write_bytes(d.dir.file("T.DBF"), bytes);
    auto t = d.table();
    ASSERT_TRUE(t->use("B:T"));
    const RecordPrintout p = printout(*t);
    for (t->go_top();; t->skip(1)) {
      std::string out = "before";
      p.append(out);
      EXPECT_EQ(out, "before" + by_pieces(*t)) << "record " << t->recno();
      if (t->eof()) break;
    }
    EXPECT_TRUE(d.failures.empty());
  }
}
