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

// Runs a second copy on the data drive `dir` (its own settings and screens in a folder of
// its own): it answers the report it is expected to get with I, then tries an Add on no
// table. `extra` are more arguments for it. Returns the screens it showed.
std::string run_second_copy(const std::string& dir, std::vector<std::string> extra = {}) {
  harness::write_file(dir + "/second.txt", "67 73 " + add("99", "Second Copy") + "48\n");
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

// The second is started once the first has added a tape. In the race of the lock made
// wide, the second opens the table, and before it locks it the first deletes a tape and
// packs, renaming a new file over the name: a lock on the file left behind would guard
// nothing, so it opens again and is told the table is in use, and nothing it types goes
// into a file no one will read.
TEST(TwoCopies, TheSecondIsToldTheTableIsInUseAndTheFirstLosesNothing) {
  const struct {
    const char* what;
    bool race;
    std::vector<std::string> titles;  // the table's at the end
  } cases[] = {
      {"started while the first runs",
       false,
       {"Old Tape", "Kept Tape", "First Copy", "After Second"}},
      {"opening during the first's pack", true, {"Kept Tape", "First Copy", "After Second"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario files({tape(1, "Old Tape"), tape(2, "Kept Tape")});
    const std::string dir = files.dir;
    const std::string ready = dir + "/first_ready", opened = dir + "/second_opened",
                      packed = dir + "/first_packed", done = dir + "/second_done";
    const std::string pack =
        "wait:" + opened + " 51 " + keys_of("Old Tape") + "13 3 89 mark:" + packed + " ";
    harness::write_file(dir + "/first.txt", "67 " + add("11", "First Copy") + "mark:" + ready +
                                                " " + (c.race ? pack : "") + "wait:" + done + " " +
                                                add("12", "After Second") + "48\n");
    harness::Child first(dir, dir + "/first.txt", {}, harness::quiet_settings(dir));
    for (int tries = 0; tries < 2000 && !std::filesystem::exists(ready); ++tries) usleep(5000);
    ASSERT_TRUE(std::filesystem::exists(ready)) << first.output();

    // In the race it stops between its open and its lock until the first has packed.
    const std::string screens =
        run_second_copy(dir, c.race ? std::vector<std::string>{"--lock-pause", opened, packed}
                                    : std::vector<std::string>{});
    EXPECT_NE(screens.find("DOS error 32"), std::string::npos) << screens.substr(0, 2100);

    harness::write_file(done, "");
    ASSERT_TRUE(first.wait(30));
    EXPECT_EQ(first.status(), 0) << first.output();
    std::vector<std::string> titles;
    for (const auto& t : files.tapes()) {
      titles.push_back(t.text("TITLE"));
      if (titles.back() == "First Copy") {
        EXPECT_EQ(t.number("TNUM"), 11);
      }
    }
    EXPECT_EQ(titles, c.titles);
  }
}
