// Bad input at the keyboard and in the settings: a drive letter that is a digit, a blank or
// a symbol; numbers typed with stray signs and points; text in every code page 437
// character; colour codes of any bytes. Each is taken without a crash, and what the
// program stores, other software reads (python3-dbfread, and the fixtures' checker).
#include <gtest/gtest.h>

#include <filesystem>

#include "common/values.h"
#include "dbf_peer.h"
#include "scenario.h"
#include "tools/harness.h"

namespace {

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// dbfread's reading of a table agrees with the table service's, and the checker finds
// nothing out of the dBASE III layout.
void expect_peers_read(const std::string& path) {
  if (!harness::have_dbfread()) return;
  const auto peer = harness::dbfread_batch({path}, path.substr(0, path.rfind('/')));
  ASSERT_EQ(peer.size(), 1u);
  EXPECT_EQ(peer.begin()->second, harness::canonical_dbfread(harness::read_with_service(path)))
      << path;
  EXPECT_EQ(table_testing::dbfcheck_problems(path), "") << path;
}

}  // namespace

TEST(BadInput, ADriveLetterThatNamesNoFolderIsAnInvalidDrive) {
  for (const char* drive : {"1", " ", "/", ":", "*", ".", "\\", "Z", "\xC9", "~"}) {
    Scenario s({tape(1, "Alpha")});
    const std::vector<std::string> before = names_in(s.dir);
    std::string report;
    s.keys(drive);
    s.display.at_next_key([&](const Screen& sc) { report = sc.row_text(0); });
    s.keys("I", "1", "5", key::page_down, "N", "2", "Alpha", key::enter, "0");
    s.run();
    EXPECT_TRUE(s.ended) << "drive [" << drive << "]";
    EXPECT_NE(report.find("DOS error 15"), std::string::npos) << "drive [" << drive << "]";
    EXPECT_EQ(names_in(s.dir), before) << "drive [" << drive << "]";
    EXPECT_EQ(s.tapes().size(), 1u);
  }
  // A small letter is the same drive as its capital.
  Scenario s({tape(1, "Alpha")});
  s.keys("c", "1", "5", key::page_down, "N", "0");
  s.run();
  EXPECT_TRUE(s.ended);
  EXPECT_EQ(s.tapes().size(), 2u);
}

// The tape number takes digits, signs, points and blanks in any order; what it stores is
// VAL of what was typed, a number other software reads.
TEST(BadInput, NumbersWithStraySignsAndPointsStoreTheirValue) {
  const char* typed[] = {"+-.7", "--5", "1.2.", "..", "-",  "+",  "9-9", ".5",  "-999",
                         "-.",   "+3",  " 4 ",  "0",  "00", "-0", "9.5", "1  2"};
  Scenario s;
  s.keys(key::enter, "1");
  // The field refuses blanks; a full field moves on by itself.
  auto taken = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
  };
  for (size_t i = 0; i < std::size(typed); ++i) {
    s.keys(typed[i]);
    if (taken(typed[i]).size() < 4) s.keys(key::enter);
    s.keys("Title " + std::to_string(i), key::page_down, i + 1 < std::size(typed) ? "Y" : "N");
  }
  s.keys("0");
  s.run();
  ASSERT_TRUE(s.ended);
  const auto t = s.tapes();
  ASSERT_EQ(t.size(), std::size(typed));
  for (size_t i = 0; i < t.size(); ++i) {
    std::string shown = taken(typed[i]);
    shown.resize(4, ' ');
    EXPECT_EQ(t[i].raw.at("TNUM"), str(val(shown), 4, 0)) << "typed [" << typed[i] << "]";
  }
  expect_peers_read(s.dir + "/KESTREL.DAT");
}

// Every character 32 to 255 typed into the text fields of a tape; the control codes are
// refused on the way. dbfread reads back each as its code page 437 character.
TEST(BadInput, TextInEveryCodePage437CharacterIsStoredAndReadByOthers) {
  Scenario s;
  s.keys(key::enter, "1", "1", key::enter);
  std::string all;
  for (int c = 32; c < 256; ++c) all += static_cast<char>(c);
  // 224 characters, 28 to a field over the title, the artist and six songs; a control
  // code before each field is refused.
  for (size_t at = 0; at < all.size(); at += 28) {
    s.keys(static_cast<int>(at / 28 % 2 == 0 ? 2 : 31));
    s.keys(all.substr(at, 28), key::enter);
  }
  s.keys(key::page_down, "N", "0");
  s.run();
  ASSERT_TRUE(s.ended);
  const auto t = s.tapes();
  ASSERT_EQ(t.size(), 1u);
  const char* fields[] = {"TITLE", "STAR", "SS11", "SS12", "SS13", "SS14", "SS15", "SS16"};
  std::string stored;
  for (const char* f : fields) stored += t[0].raw.at(f).substr(0, 28);
  EXPECT_EQ(stored, all);
  expect_peers_read(s.dir + "/KESTREL.DAT");
}

// Colour codes of any bytes, typed in the colour set-up and stored, or found in the
// settings table: the screen takes them, and the settings table stays readable.
TEST(BadInput, ColourCodesOfAnyBytes) {
  // Typed: the set-up's fields take every character 32..255.
  Scenario typed;
  std::string junk;
  for (int c = 32; c < 256; c += 7) junk += static_cast<char>(c);
  // Each short of its field's width, so Return moves on; the drive's one letter moves on
  // by itself.
  typed.keys(key::enter, "5", "5", junk.substr(0, 11), key::enter, junk.substr(11, 7), key::enter,
             junk.substr(18, 7), key::enter, "+*/,;", key::enter, "C", key::page_up);
  typed.keys(key::page_down, "0", "0");
  typed.run();
  EXPECT_TRUE(typed.ended) << typed.screen().dump();
  expect_peers_read(typed.dir + "/COLOUR.SET");

  // Stored by something else: every byte, NUL and end-of-file marks included.
  for (int first = 0; first < 256; first += 16) {
    std::string bytes;
    for (int c = first; c < first + 16; ++c) bytes += static_cast<char>(c);
    Scenario s({tape(1, "Alpha")});
    s.write_settings({{"SYA", bytes.substr(0, 12)},
                      {"ENH", bytes.substr(4, 8)},
                      {"BAK", bytes.substr(8, 8)},
                      {"BOR", bytes.substr(2, 8)},
                      {"DAT", "C"}});
    s.keys(key::enter, "6", "0");
    s.run();
    EXPECT_TRUE(s.ended) << first;
    const Screen& last = s.screen();
    for (int r = 0; r < Screen::rows; ++r)
      for (int c = 0; c < Screen::cols; ++c)
        ASSERT_TRUE(last.cell(r, c).attr.fg < 16 && last.cell(r, c).attr.bg < 16) << first;
  }
}
