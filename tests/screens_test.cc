// The fixed screens, each compared whole with a literal: every text, frame and blank of
// the 25 rows (colours are checked where they matter, in the tests of each procedure).
// Each case runs the program to the screen and takes the frame the film kept there.
#include <gtest/gtest.h>

#include "scenario.h"

namespace {

// The start-up drive prompt: its inner box reaches column 75.
const std::string kDrivePrompt = R"(










   ╔═══════════════════════════════════════════════════════════════════════╗
   ║                     Disk Drive For Data?                              ║
╔══║═══════════════════════════════════════════════════════════════════════║═══╗
║  ║                              C                                        ║   ║
║  ╚═══════════════════════════════════════════════════════════════════════╝   ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝








)";

// The title screen of start-up and exit.
const std::string kTitleScreen = R"(

╔══════════════════════════════════════════════════════════════════════════════╗
║                                                                              ║
║  ╔═══════════════════════════════════════════════════════════════════════╗   ║
║  ║                                                                       ║   ║
║  ║  ╔══════ ╔═════╗ ╔═════╗ ╔═════╗ ║                                    ║   ║
║  ║  ║       ║     ║ ║     ║ ║     ║ ║                                    ║   ║
║  ║  ╚═════╗ ║═════╝ ║     ║ ║     ║ ║                Version  1.40       ║   ║
║  ║        ║ ║       ║     ║ ║     ║ ║                                    ║   ║
║  ║  ══════╝ ║       ╚═════╝ ╚═════╝ ╚══════                              ║   ║
║  ║                                                                       ║   ║
║  ║                                  ╔══ ║ ║ ╔═╗ ╔═╗ ╔═╗  ║  ╔══ ║   ╔══  ║   ║
║  ║                                  ║   ║ ║ ║ ║ ║ ║ ║ ║  ║  ║   ║   ║    ║   ║
║  ║                                  ║   ║═║ ║═╝ ║ ║ ║ ║  ║  ║   ║   ║══  ║   ║
║  ║                                  ║   ║ ║ ║╚╗ ║ ║ ║ ║  ║  ║   ║   ║    ║   ║
║  ║                                  ╚══ ║ ║ ║ ║ ╚═╝ ║ ║  ║  ╚══ ╚══ ╚══  ║   ║
║  ║                                                                       ║   ║
║  ║                                                                       ║   ║
║  ╚═══════════════════════════════════════════════════════════════════════╝   ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝




)";

// The main menu.
const std::string kMainMenu = R"(

╔══════════════════════════════════════════════════════════════════════════════╗
║     12/20/26            S P O O L   C H R O N I C L E                        ║
║══════════════════════════════════════════════════════════════════════════════║
║                                                                              ║
║                                                                              ║
║                             0. Exit                                          ║
║                             1. Add Tape                                      ║
║                             2. Update Tape                                   ║
║                             3. Delete Tape                                   ║
║                             4. Labels & Listings                             ║
║                             5. Utilities                                     ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║══════════════════════════════════════════════════════════════════════════════║
║                              Selection : :                                   ║
╚══════════════════════════════════════════════════════════════════════════════╝


)";

// The entry form on a new record, as Add shows it.
const std::string kAddForm = R"(

╔═════════════════════════════════════════════════════════════════════ Add ════╗
║                               Tape Number:    0                              ║
║══════════════════════════════════════════════════════════════════════════════║
║                                                                              ║
║                    Title:                                                    ║
║                                                                              ║
║                    Artist:                                                   ║
║                                                                              ║
║               Side One                                Side Two               ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║══════════════════════════════════════════════════════════════════════════════║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝


)";

// The entry form on a tape, as Update shows it.
const std::string kUpdateForm = R"(

╔═════════════════════════════════════════════════════════════════════ Update ═╗
║                               Tape Number:    7                              ║
║══════════════════════════════════════════════════════════════════════════════║
║                                                                              ║
║                    Title: Only                                               ║
║                                                                              ║
║                    Artist: Band                                              ║
║                                                                              ║
║               Side One                                Side Two               ║
║    First                                                                     ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                            Last One                          ║
║                                                                              ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝


)";

// A title lookup's miss, in the message box.
const std::string kNotFound = R"(










   ╔══════════════════════════════════════════════════════════════════════╗
   ║                 Title  not found      Nope                           ║
╔══║══════════════════════════════════════════════════════════════════════║════╗
║  ║                 (Check Spelling)                                     ║    ║
║  ╚══════════════════════════════════════════════════════════════════════╝    ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝








)";

// Labels and listings' first question.
const std::string kCustomQuestion = R"(










   ╔══════════════════════════════════════════════════════════════════════╗
   ║                       Use Custom Index?                              ║
╔══║══════════════════════════════════════════════════════════════════════║════╗
║  ║                              N                                       ║    ║
║  ╚══════════════════════════════════════════════════════════════════════╝    ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝








)";

// The Labels and listings menu.
const std::string kLabelsMenu = R"(

╔══════════════════════════════════════════════════════════════════════════════╗
║                        L A B E L S  &  L I S T I N G S                       ║
║══════════════════════════════════════════════════════════════════════════════║
║                                                                              ║
║                                                                              ║
║                           0. Exit To Main Menu                               ║
║                           1. Complete Listing                                ║
║                           2. Complete Catalog                                ║
║                           3. Front Labels                                    ║
║                           4. Case Labels                                     ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║══════════════════════════════════════════════════════════════════════════════║
║                              Selection : :                                   ║
╚══════════════════════════════════════════════════════════════════════════════╝


)";

// The Utilities menu.
const std::string kUtilitiesMenu = R"(

╔══════════════════════════════════════════════════════════════════════════════╗
║                               U T I L I T I E S                              ║
║══════════════════════════════════════════════════════════════════════════════║
║                                                                              ║
║                                                                              ║
║                           0. Exit To Main Menu                               ║
║                           1. Index On Tape Number                            ║
║                           2. Index On Artist                                 ║
║                           3. Find Tape!                                      ║
║                           4. Find Tune!                                      ║
║                           5. Set Defaults                                    ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║══════════════════════════════════════════════════════════════════════════════║
║                              Selection : :                                   ║
╚══════════════════════════════════════════════════════════════════════════════╝


)";

// Find Tune's prompt.
const std::string kTunePrompt = R"(










   ╔══════════════════════════════════════════════════════════════════════╗
   ║                     Tune    ?                                        ║
╔══║══════════════════════════════════════════════════════════════════════║════╗
║  ║                 (Return To Exit)                                     ║    ║
║  ╚══════════════════════════════════════════════════════════════════════╝    ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝








)";

// Find Tune before its first pass.
const std::string kTuneHangOn = R"(










   ╔══════════════════════════════════════════════════════════════════════╗
   ║                       Hang On                                        ║
╔══║══════════════════════════════════════════════════════════════════════║════╗
║  ║                 This May Take Awhile.                                ║    ║
║  ╚══════════════════════════════════════════════════════════════════════╝    ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝








)";

// Find Tune after a shown tape.
const std::string kTuneLookingForMore = R"(










   ╔══════════════════════════════════════════════════════════════════════╗
   ║                       Hang On                                        ║
╔══║══════════════════════════════════════════════════════════════════════║════╗
║  ║                 Looking For More ...                                 ║    ║
║  ╚══════════════════════════════════════════════════════════════════════╝    ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝








)";

// A literal as screen_lines() gives it: the newline after R"( is not part of it.
std::string lines(const std::string& literal) { return literal.substr(1); }

// The same tape as Find Tune shows it: the Update form with the other marker.
const std::string kFoundForm = [] {
  // Works on a copy, since the Update form is still needed as it is. kUpdateForm is defined
  // earlier in the same source, so it is already built when this initializer runs.
  std::string form = kUpdateForm;
  const std::string update = " Update ═", found = " Found! ═";
  // Both markers are nine characters long in the same encoding, so the border keeps its length. A
  // search that found nothing would give npos, and replace would throw out_of_range while the
  // constants are still being built, ending the test program before any test.
  return form.replace(form.find(update), update.size(), found);
}();

// One entry of the table below: what the data holds, what is typed and what must stand on the
// screen at the end. Entries are filled in by position, so the order of the fields matters.
struct ScreenCase {
  // Becomes the last part of the test's name, so GoogleTest needs it to be unique in the table and
  // made of letters, digits and underscores.
  const char* name;
  // Left empty where the expected screen shows no tape; the two form cases that display one pass
  // kOneTape.
  std::vector<Tape> tapes;
  std::vector<Scenario::Key> keys;  // up to the screen, which is the last one waited on
  // Refers to one of the strings at namespace scope, which live as long as the program. A case
  // made from a temporary string would leave this dangling, because the case is copied and used
  // long after that string is gone.
  const std::string& expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScreenCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own: each case builds its Scenario in the test body, so nothing carries
// over from one screen to the next.
class FixedScreen : public testing::TestWithParam<ScreenCase> {};

// The two tunes lie far apart on the form: SS11 appears on the first line under Side One and SS210
// nine rows lower under Side Two. A form that shifted either column, or lost its last row, would
// no longer match.
const std::vector<Tape> kOneTape = {
    tape(7, "Only", "Band", {{"SS11", "First"}, {"SS210", "Last One"}})};

// Types the keys of the case and lets the script run dry. The program is then waiting for a key
// that does not come, and the last frame of the film is the screen it waits on. A key too many or
// too few in a case therefore compares a different screen.
TEST_P(FixedScreen, IsExactlyAsDrawn) {
  const ScreenCase& c = GetParam();
  Scenario s(c.tapes);
  // Queues one key per call, in the order of the list. An empty list, as for DrivePrompt, queues
  // nothing, so the run stops at the first prompt.
  for (const Scenario::Key& k : c.keys) s.keys({k});
  s.run();
  // Has to stop the test here, since back() on an empty film is undefined.
  ASSERT_FALSE(s.film().empty());
  // The literals are written with box-drawing characters, while a cell holds a single byte such as
  // 0xBB for a corner, so the match depends on screen_lines() giving the text in the literals'
  // encoding. It also leaves out blanks at the end of a row, which is why blank rows are empty
  // lines in the literals.
  EXPECT_EQ(screen_lines(s.film().back().screen), lines(c.expected));
}

// Makes one test per entry, named by the function at the end. Each list first needs key::enter to
// accept the drive; only DrivePrompt stops before that. Menu choices take one character and no
// Return, while a typed title or tune is closed with key::enter. UpdateForm, for example, accepts
// the drive, picks 2 in the main menu, types Only and presses Return, and the form of tape 7 is
// then waiting. LookupPrompt has the same start as FindTuneForm but stops before the tune is
// typed.
INSTANTIATE_TEST_SUITE_P(
    Screens, FixedScreen,
    testing::Values(
        ScreenCase{"DrivePrompt", {}, {}, kDrivePrompt},
        ScreenCase{"MainMenu", {}, {key::enter}, kMainMenu},
        ScreenCase{"AddForm", {}, {key::enter, "1"}, kAddForm},
        ScreenCase{"UpdateForm", kOneTape, {key::enter, "2", "Only", key::enter}, kUpdateForm},
        ScreenCase{
            "FindTuneForm", kOneTape, {key::enter, "5", "4", "Last One", key::enter}, kFoundForm},
        ScreenCase{"LookupPrompt", {}, {key::enter, "5", "4"}, kTunePrompt},
        ScreenCase{"CustomIndexQuestion", {}, {key::enter, "4"}, kCustomQuestion},
        ScreenCase{"LabelsMenu", {}, {key::enter, "4", "N"}, kLabelsMenu},
        ScreenCase{"UtilitiesMenu", {}, {key::enter, "5"}, kUtilitiesMenu}),
    [](const testing::TestParamInfo<ScreenCase>& p) { return std::string(p.param.name); });

// The screens no key waits on, seen in the film: the title screen while the title index is
// built and again for the exit's pause, the lookup's miss for its pause, Find Tune's boxes.
TEST(ShownScreens, TheTitleScreenAtStartAndExit) {
  Scenario s;
  s.keys(key::enter, "0");
  s.run();
  // The frames counted from the end of the film are those of the exit only if the exit really ran.
  ASSERT_TRUE(s.ended);
  const auto& film = s.film();
  // Five frames are the least this path gives: the drive prompt, the title screen, the menu, the
  // pause and the black screen. The check also keeps film[1] and film[size - 2] inside the film
  // and apart from each other, so the title screen is really seen twice.
  ASSERT_GE(film.size(), 5u);
  EXPECT_EQ(film[1].kind, Frame::Kind::shown);  // after the drive prompt, before the menu
  EXPECT_EQ(screen_lines(film[1].screen), lines(kTitleScreen));
  // Counted from the end, so extra frames earlier in the run do not move it.
  const Frame& pause = film[film.size() - 2];
  EXPECT_EQ(pause.kind, Frame::Kind::pause);
  EXPECT_EQ(pause.counts, 2500);
  EXPECT_EQ(screen_lines(pause.screen), lines(kTitleScreen));
  EXPECT_EQ(film.back().kind, Frame::Kind::shown);  // and then the screen goes black
  // A black screen reads as 25 empty lines, since the blanks of each row are left out.
  EXPECT_EQ(screen_lines(film.back().screen), std::string(25, '\n'));
}

TEST(ShownScreens, ALookupMissStandsForAPauseOf1000) {
  Scenario s;
  s.keys(key::enter, "2", "Nope", key::enter);
  s.run();
  // Compares the whole list, so a second pause anywhere in the run, start-up included, fails as
  // well as a wrong length.
  ASSERT_EQ(s.pauses(), (std::vector<long>{1000}));
  // The box's first text line is row 11. Its words begin in column 21, so the text searched for
  // starts with the blank in column 20. The two blanks after Title are part of the message.
  auto from = s.film_from(11, 20, " Title  not found ");
  ASSERT_FALSE(from.empty());
  // The first frame with the message is already the pause, so the box is not put on the film
  // separately before it.
  EXPECT_EQ(from.front().kind, Frame::Kind::pause);
  EXPECT_EQ(screen_lines(from.front().screen), lines(kNotFound));
}

TEST(ShownScreens, FindTuneShowsItsWaitBoxesWithoutWaiting) {
  Scenario s(kOneTape);
  // The page_down is read by the found form and lets the search go on. Without it the script would
  // run dry on the form and there would be no third frame to look at.
  s.keys(key::enter, "5", "4", "Last One", key::enter, key::page_down);
  s.run();
  // Looks at row 13, the second text line, because both wait boxes have the same Hang On in row 11
  // and only this line tells them apart.
  auto from = s.film_from(13, 20, " This May Take Awhile.");
  // Guards the three indexes used below: the first box, the form and the second box.
  ASSERT_GE(from.size(), 3u);
  // This kind, and not key, is what shows that the box asks for nothing: the program goes on to
  // the form by itself.
  EXPECT_EQ(from[0].kind, Frame::Kind::shown);
  EXPECT_EQ(screen_lines(from[0].screen), lines(kTuneHangOn));
  EXPECT_EQ(screen_lines(from[1].screen), lines(kFoundForm));  // the first frame after it
  EXPECT_EQ(from[1].kind, Frame::Kind::key);
  EXPECT_EQ(from[2].kind, Frame::Kind::shown);
  EXPECT_EQ(screen_lines(from[2].screen), lines(kTuneLookingForMore));
}

// Every counted pause, with its length and what stands on the screen meanwhile.
TEST(ShownScreens, EachCountedPauseHasItsLength) {
  // One row per place that pauses, with a script that leads to it. The messages differ in small
  // ways, such as two blanks after Title for Update and a capital F in Found for Delete, so they
  // have to be kept letter for letter.
  struct Case {
    const char* what;
    std::vector<Scenario::Key> keys;
    int row, col;
    // Starts with the blanks that stand before the words: one in the message boxes at column 20,
    // four before Version at column 51.
    const char* text;  // at row, col
    long counts;
  } cases[] = {
      {"Update's miss", {key::enter, "2", "Nope", key::enter}, 11, 20, " Title  not found ", 1000},
      {"Delete's miss", {key::enter, "3", "Nope", key::enter}, 11, 20, " Title not Found ", 1000},
      {"Find Tape's miss",
       {key::enter, "5", "3", "Nope", key::enter},
       11,
       20,
       " Title not found ",
       1000},
      {"Find Tune's end",
       {key::enter, "5", "4", "Nope", key::enter},
       11,
       20,
       " Search Complete",
       1000},
      {"the exit", {key::enter, "0"}, 7, 51, "    Version  1.40", 2500},
  };
  // All rows use the same single tape. Nope is neither its title nor one of its tunes, so each
  // lookup misses, and Find Tune reaches its end without stopping on a form.
  for (const Case& c : cases) {
    // A new Scenario for each row keeps the film and the list of pauses from adding up across
    // rows.
    Scenario s(kOneTape);
    for (const Scenario::Key& k : c.keys) s.keys({k});
    s.run();
    // One value in the list means this was the only pause of the run. The check does not stop the
    // loop, so one wrong row still lets the others report, each under its label.
    EXPECT_EQ(s.pauses(), (std::vector<long>{c.counts})) << c.what;
    const auto& film = s.film();
    // The text has to be on a frame of kind pause. For the exit this matters, because the title
    // screen with its version line is also on the film from start-up, there as a shown frame.
    EXPECT_TRUE(std::any_of(film.begin(), film.end(), [&](const Frame& f) {
      return f.kind == Frame::Kind::pause && reads(f, c.row, c.col, c.text);
    })) << c.what;
  }
}

}  // namespace
