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

// The first copy's script, run until it has written `ready`.
struct FirstCopy {
  FirstCopy(const std::string& dir, const std::string& script, const std::string& ready)
      : child(dir, write(dir, script), {"--screens", dir + "/first_screens.txt"},
              harness::quiet_settings(dir)) {
    for (int tries = 0; tries < 2000 && !std::filesystem::exists(ready); ++tries) usleep(5000);
  }
  static std::string write(const std::string& dir, const std::string& script) {
    harness::write_file(dir + "/first.txt", script);
    return dir + "/first.txt";
  }
  harness::Child child;
};

// A second copy on the same data drive (its own settings and screens), run to its end;
// `extra` are more arguments for it. Returns the screens it showed.
std::string run_second(const std::string& dir, const std::string& script,
                       std::vector<std::string> extra = {}) {
  harness::write_file(dir + "/second.txt", script);
  const std::string second_dir = dir + "/second";
  std::filesystem::create_directory(second_dir);
  std::filesystem::copy_file(dir + "/COLOUR.SET", second_dir + "/COLOUR.SET");
  auto settings = harness::quiet_settings(second_dir);
  settings["SPOOL_DRIVE_C"] = dir;
  extra.insert(extra.begin(), {"--screens", second_dir + "/screens.txt"});
  harness::Child second(second_dir, dir + "/second.txt", extra, settings);
  EXPECT_TRUE(second.wait(30));
  EXPECT_EQ(second.status(), 0) << second.output();
  return harness::read_file(second_dir + "/screens.txt");
}

}  // namespace

TEST(TwoCopies, TheSecondIsToldTheTableIsInUseAndTheFirstLosesNothing) {
  Scenario files({tape(1, "Old Tape")});
  const std::string dir = files.dir;
  const std::string ready = dir + "/first_ready", done = dir + "/second_done";
  FirstCopy first(dir,
                  "67 " + add("11", "First Copy") + "mark:" + ready + " wait:" + done + " " +
                      add("12", "After Second") + "48\n",
                  ready);
  ASSERT_TRUE(std::filesystem::exists(ready)) << first.child.output();
  // The second answers the report with I, then tries an Add on no table.
  const std::string screens = run_second(dir, "67 73 " + add("99", "Second Copy") + "48\n");
  EXPECT_NE(screens.find("DOS error 32"), std::string::npos) << screens.substr(0, 2100);

  harness::write_file(done, "");
  ASSERT_TRUE(first.child.wait(30));
  EXPECT_EQ(first.child.status(), 0) << first.child.output();
  const auto t = files.tapes();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].text("TITLE"), "Old Tape");
  EXPECT_EQ(t[1].text("TITLE"), "First Copy");
  EXPECT_EQ(t[1].number("TNUM"), 11);
  EXPECT_EQ(t[2].text("TITLE"), "After Second");
}

// The colour set-up puts the settings table in use, but the tape table stays locked: a
// second copy started meanwhile is still told it is in use, and the first, back from the
// set-up, goes on with its table.
TEST(TwoCopies, TheTableStaysLockedWhileTheColourSetUpIsOnTheScreen) {
  Scenario files({tape(1, "Old Tape")});
  const std::string dir = files.dir;
  const std::string ready = dir + "/first_ready", done = dir + "/second_done";
  // Utilities, Set Defaults; wait there; Page Down, back to the main menu, an Add, Exit.
  FirstCopy first(
      dir,
      "67 53 53 mark:" + ready + " wait:" + done + " 3 48 " + add("12", "After Set-up") + "48\n",
      ready);
  ASSERT_TRUE(std::filesystem::exists(ready)) << first.child.output();
  const std::string screens = run_second(dir, "67 73 48\n");
  EXPECT_NE(screens.find("DOS error 32"), std::string::npos) << screens.substr(0, 2100);

  harness::write_file(done, "");
  ASSERT_TRUE(first.child.wait(30));
  EXPECT_EQ(first.child.status(), 0) << first.child.output();
  const std::string first_screens = harness::read_file(dir + "/first_screens.txt");
  EXPECT_EQ(first_screens.find("DOS error"), std::string::npos);
  const auto t = files.tapes();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].text("TITLE"), "After Set-up");
}

// The race of the lock made wide: the second copy opens the table, and before it locks it
// the first deletes a tape and packs, renaming a new file over the name. A lock on the file
// left behind would guard nothing; the second opens again and is told the table is in use,
// so nothing it types goes into a file no one will read.
TEST(TwoCopies, ACopyThatOpensDuringThePackIsToldTheTableIsInUse) {
  Scenario files({tape(1, "Old Tape"), tape(2, "Kept Tape")});
  const std::string dir = files.dir;
  const std::string ready = dir + "/first_ready", opened = dir + "/second_opened",
                    packed = dir + "/first_packed", done = dir + "/second_done";
  FirstCopy first(dir,
                  "67 " + add("11", "First Copy") + "mark:" + ready + " wait:" + opened + " 51 " +
                      keys_of("Old Tape") + "13 3 89 mark:" + packed + " wait:" + done + " " +
                      add("12", "After Second") + "48\n",
                  ready);
  ASSERT_TRUE(std::filesystem::exists(ready)) << first.child.output();
  // It stops between its open and its lock until the first has packed.
  const std::string screens = run_second(dir, "67 73 " + add("99", "Second Copy") + "48\n",
                                         {"--lock-pause", opened, packed});
  EXPECT_NE(screens.find("DOS error 32"), std::string::npos) << screens.substr(0, 2100);

  harness::write_file(done, "");
  ASSERT_TRUE(first.child.wait(30));
  EXPECT_EQ(first.child.status(), 0) << first.child.output();
  std::vector<std::string> titles;
  for (const auto& t : files.tapes()) titles.push_back(t.text("TITLE"));
  EXPECT_EQ(titles, (std::vector<std::string>{"Kept Tape", "First Copy", "After Second"}));
}
