// Two copies of the program on one data drive, as two processes: the second is told the
// table is in use (DOS error 32) and goes on without it; every edit of the first survives,
// made before the second started and after it ended.
#include <gtest/gtest.h>

#include <filesystem>

#include "scenario.h"
#include "tools/harness.h"

namespace {

std::string keys_of(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += std::to_string(c) + " ";
  return out;
}

// Add one tape through the form: number, title, leave the form, no other.
std::string add(const std::string& tnum, const std::string& title) {
  return "49 " + keys_of(tnum) + "13 " + keys_of(title) + "13 3 78 ";
}

}  // namespace

TEST(TwoCopies, TheSecondIsToldTheTableIsInUseAndTheFirstLosesNothing) {
  Scenario files({tape(1, "Old Tape")});
  const std::string dir = files.dir;
  const std::string ready = dir + "/first_ready", done = dir + "/second_done";
  harness::write_file(dir + "/first.txt", "67 " + add("11", "First Copy") + "mark:" + ready +
                                              " wait:" + done + " " + add("12", "After Second") +
                                              "48\n");
  // The second answers the report with I, then tries an Add on no table.
  harness::write_file(dir + "/second.txt", "67 73 " + add("99", "Second Copy") + "48\n");

  harness::Child first(dir, dir + "/first.txt", {}, harness::quiet_settings(dir));
  for (int tries = 0; tries < 2000 && !std::filesystem::exists(ready); ++tries) usleep(5000);
  ASSERT_TRUE(std::filesystem::exists(ready)) << first.output();

  const std::string second_dir = dir + "/second";
  std::filesystem::create_directory(second_dir);
  std::filesystem::copy_file(dir + "/COLOUR.SET", second_dir + "/COLOUR.SET");
  auto settings = harness::quiet_settings(second_dir);
  settings["SPOOL_DRIVE_C"] = dir;  // the same data drive; its own settings and screens
  harness::Child second(second_dir, dir + "/second.txt", {"--screens", second_dir + "/screens.txt"},
                        settings);
  ASSERT_TRUE(second.wait(30));
  EXPECT_EQ(second.status(), 0) << second.output();
  const std::string screens = harness::read_file(second_dir + "/screens.txt");
  EXPECT_NE(screens.find("DOS error 32"), std::string::npos) << screens.substr(0, 2100);

  harness::write_file(done, "");
  ASSERT_TRUE(first.wait(30));
  EXPECT_EQ(first.status(), 0) << first.output();
  const auto t = files.tapes();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].text("TITLE"), "Old Tape");
  EXPECT_EQ(t[1].text("TITLE"), "First Copy");
  EXPECT_EQ(t[1].number("TNUM"), 11);
  EXPECT_EQ(t[2].text("TITLE"), "After Second");
}

// The race of the lock made wide: the second copy opens the table, and before it locks it
// the first deletes a tape and packs, renaming a new file over the name. The second's lock
// on the file left behind would guard nothing; it opens again and is told the table is in
// use, so nothing it types goes into a file no one will read.
TEST(TwoCopies, ACopyThatOpensDuringThePackIsToldTheTableIsInUse) {
  Scenario files({tape(1, "Old Tape"), tape(2, "Kept Tape")});
  const std::string dir = files.dir;
  const std::string ready = dir + "/first_ready", opened = dir + "/second_opened",
                    packed = dir + "/first_packed", done = dir + "/second_done";
  harness::write_file(dir + "/first.txt", "67 " + add("11", "First Copy") + "mark:" + ready +
                                              " wait:" + opened + " 51 " + keys_of("Old Tape") +
                                              "13 3 89 mark:" + packed + " wait:" + done + " " +
                                              add("12", "After Second") + "48\n");
  harness::write_file(dir + "/second.txt", "67 73 " + add("99", "Second Copy") + "48\n");

  harness::Child first(dir, dir + "/first.txt", {}, harness::quiet_settings(dir));
  for (int tries = 0; tries < 2000 && !std::filesystem::exists(ready); ++tries) usleep(5000);
  ASSERT_TRUE(std::filesystem::exists(ready)) << first.output();

  const std::string second_dir = dir + "/second";
  std::filesystem::create_directory(second_dir);
  std::filesystem::copy_file(dir + "/COLOUR.SET", second_dir + "/COLOUR.SET");
  auto settings = harness::quiet_settings(second_dir);
  settings["SPOOL_DRIVE_C"] = dir;
  harness::Child second(second_dir, dir + "/second.txt",
                        {"--screens", second_dir + "/screens.txt", "--lock-pause", opened, packed},
                        settings);
  ASSERT_TRUE(second.wait(30));
  EXPECT_EQ(second.status(), 0) << second.output();
  const std::string screens = harness::read_file(second_dir + "/screens.txt");
  EXPECT_NE(screens.find("DOS error 32"), std::string::npos) << screens.substr(0, 2100);

  harness::write_file(done, "");
  ASSERT_TRUE(first.wait(30));
  EXPECT_EQ(first.status(), 0) << first.output();
  const auto t = files.tapes();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].text("TITLE"), "Kept Tape");
  EXPECT_EQ(t[1].text("TITLE"), "First Copy");
  EXPECT_EQ(t[2].text("TITLE"), "After Second");
}
