// The DOS platform: drives, file names, the program's clock, settings and error codes.
#include "services/dos/dos.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using Settings = std::map<std::string, std::string>;

namespace {

// mkdtemp writes the unique suffix over the six X's in place, so the template has to be a writable
// array and not a pointer to a literal. The return builds a std::string from the pointer, which
// copies the name before the local array goes.
std::string make_temp_dir() {
  char tmpl[] = "/tmp/spool_dos_XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir == nullptr) throw std::runtime_error("mkdtemp failed");
  return dir;
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so the
// file is on disk with its one byte when the call returns.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

// A temporary folder as the current directory for the length of a test.
class DosFiles : public ::testing::Test {
 protected:
  // Folders c and b are siblings: c becomes the current directory, b stands for another drive.
  // Anything put directly in root_ lies one step above both, which the test of refused names
  // relies on.
  void SetUp() override {
    saved_cwd_ = fs::current_path();
    root_ = make_temp_dir();
    fs::create_directory(root_ + "/c");
    fs::create_directory(root_ + "/b");
    fs::current_path(root_ + "/c");
  }
  void TearDown() override {
    // The old directory is restored before the tree is removed. Otherwise the process would stay
    // in a deleted folder, and a later fs::current_path(), as in the settings tests, would throw.
    fs::current_path(saved_cwd_);
    fs::remove_all(root_);
  }
  std::string root_;
  fs::path saved_cwd_;
};

TEST_F(DosFiles, DriveLettersNameTheirFolders) {
  // The key ends in a small b on purpose: the letter's case matters neither in the setting nor in
  // the call. An empty setting leaves C at the current directory but gives F no folder at all.
  Dos dos(Settings{{"SPOOL_DRIVE_b", root_ + "/b"},
                   {"SPOOL_DRIVE_E", root_ + "/missing"},
                   {"SPOOL_DRIVE_F", ""},
                   {"SPOOL_DRIVE_C", ""}});
  EXPECT_EQ(dos.drive_folder('C'), fs::current_path().string());
  EXPECT_EQ(dos.drive_folder('b'), root_ + "/b");
  EXPECT_EQ(dos.drive_folder('B'), root_ + "/b");
  EXPECT_EQ(dos.drive_folder('D'), std::nullopt);  // never set
  EXPECT_EQ(dos.drive_folder('E'), std::nullopt);  // set to a folder that is not there
  EXPECT_EQ(dos.drive_folder('F'), std::nullopt);  // set to nothing
  EXPECT_EQ(dos.drive_folder('1'), std::nullopt);

  // The current directory is only C's default, so a folder set for C replaces it.
  Dos moved(Settings{{"SPOOL_DRIVE_C", root_ + "/b"}});
  EXPECT_EQ(moved.drive_folder('c'), root_ + "/b");
}

TEST_F(DosFiles, RelativeDriveFolderGivesAFullPath) {
  // The current directory is root_/c, so "../b" means root_/b. The resolved path may still hold
  // the dots, which is why only its leading slash is checked directly and the rest through
  // weakly_canonical, which also accepts that X.DAT does not exist.
  Dos dos(Settings{{"SPOOL_DRIVE_B", "../b"}});
  Failure f;
  auto path = dos.resolve("B:X.DAT", f);
  ASSERT_TRUE(path);
  EXPECT_EQ((*path)[0], '/');
  EXPECT_EQ(fs::weakly_canonical(*path), fs::path(root_ + "/b/X.DAT"));
}

TEST_F(DosFiles, NamesAreFoundWhateverTheirCase) {
  touch(root_ + "/b/kestrel.dat");
  touch(root_ + "/c/Colour.Set");
  Dos dos(Settings{{"SPOOL_DRIVE_B", root_ + "/b"}});
  Failure f;
  // The result carries the name as it stands on the disk, not as it was asked for, since the host
  // file system would not open it under another case.
  EXPECT_EQ(dos.resolve("B:KESTREL.DAT", f), root_ + "/b/kestrel.dat");
  EXPECT_EQ(dos.resolve("b:Kestrel.Dat", f), root_ + "/b/kestrel.dat");
  EXPECT_EQ(dos.resolve("COLOUR.SET", f), root_ + "/c/Colour.Set");
  EXPECT_EQ(dos.resolve("c:colour.set", f), root_ + "/c/Colour.Set");
  // A new file keeps the name as given.
  EXPECT_EQ(dos.resolve("B:KESTREL.NTX", f), root_ + "/b/KESTREL.NTX");
  // Without a drive letter the name belongs to the current drive, whose folder here is root_/c.
  EXPECT_EQ(dos.resolve("temp.ntx", f), root_ + "/c/temp.ntx");
}

TEST_F(DosFiles, TheExactNameWinsOverAnotherCase) {
  touch(root_ + "/b/TEMP.NTX");
  touch(root_ + "/b/temp.ntx");
  Dos dos(Settings{{"SPOOL_DRIVE_B", root_ + "/b"}});
  Failure f;
  // Both spellings are asked for, so a search that simply took the first match in the folder
  // listing would fail one of the two, whatever the listing's order.
  EXPECT_EQ(dos.resolve("B:temp.ntx", f), root_ + "/b/temp.ntx");
  EXPECT_EQ(dos.resolve("B:TEMP.NTX", f), root_ + "/b/TEMP.NTX");
}

TEST_F(DosFiles, AnUnknownDriveIsInvalid) {
  Dos dos(Settings{{"SPOOL_DRIVE_E", root_ + "/missing"}});
  // B was never set, E names a folder that does not exist, and a space or a digit is no drive
  // letter. All four end in the same error, and the failure keeps the whole name, drive included.
  for (const char* name : {"B:KESTREL.DAT", "E:KESTREL.DAT", " :KESTREL.DAT", "1:X"}) {
    Failure f;
    EXPECT_EQ(dos.resolve(name, f), std::nullopt) << name;
    EXPECT_EQ(f.dos_error, 15) << name;
    EXPECT_EQ(f.cause, "invalid drive") << name;
    EXPECT_EQ(f.file, name);
  }
}

TEST_F(DosFiles, NamesThatWouldLeaveTheFolderAreRefused) {
  fs::create_directory(root_ + "/b/sub");
  touch(root_ + "/b/sub/X.DAT");
  touch(root_ + "/secret");
  Dos dos(Settings{{"SPOOL_DRIVE_B", root_ + "/b"}});
  // sub/X.DAT and secret were really created, so these refusals come from the form of the name and
  // not from a missing file. Two dots are refused even inside a plain name such as a..b, and so is
  // a name with nothing after the drive.
  for (const char* name : {"B:../secret", "B:..", "B:sub/X.DAT", "B:sub\\X.DAT", "B:/etc/passwd",
                           "../secret", "B:", "", "B:a..b"}) {
    Failure f;
    EXPECT_EQ(dos.resolve(name, f), std::nullopt) << name;
    EXPECT_EQ(f.dos_error, 3) << name;
    EXPECT_EQ(f.cause, "path not found") << name;
  }
}

TEST(DosSettings, PauseAndPrinter) {
  struct Case {
    std::map<std::string, std::string> settings;
    long pause_us;
  };
  const Case cases[] = {
      {{}, 1000},
      {{{"SPOOL_PAUSE_US", "0"}}, 0},
      {{{"SPOOL_PAUSE_US", "250"}}, 250},
      {{{"SPOOL_PAUSE_US", ""}}, 1000},
  };
  for (const Case& c : cases) EXPECT_EQ(Dos(c.settings).pause_us(), c.pause_us);

  // With nothing set, the printer is a file in the current directory, given as a full path; a set
  // value comes back unchanged, the leading bar of a command included.
  EXPECT_EQ(Dos(Settings{}).printer(), (fs::current_path() / "PRINTER.TXT").string());
  EXPECT_EQ(Dos(Settings{{"SPOOL_PRINTER", "|lp -d desk"}}).printer(), "|lp -d desk");
  EXPECT_EQ(Dos(Settings{{"SPOOL_PRINTER", "/tmp/p.txt"}}).printer(), "/tmp/p.txt");
}

TEST(DosSettings, TheEnvironmentIsRead) {
  setenv("SPOOL_PAUSE_US", "7", 1);
  setenv("SPOOL_CLOCK", "1987-06-05 04:03:02", 1);
  Dos dos;
  // The variables are removed before anything is checked, so the values below must have been taken
  // when the object was constructed. It also keeps them from reaching later tests in this process.
  unsetenv("SPOOL_PAUSE_US");
  unsetenv("SPOOL_CLOCK");
  EXPECT_EQ(dos.pause_us(), 7);
  EXPECT_EQ(dos.date_mmddyy(), "06/05/87");
}

// The fields are zero-padded to fixed widths, so a text can be compared whole or cut at a known
// place: its first 16 characters end with the minute. Hundredths are left out because they move
// between calls.
std::string clock_text(const Clock& c) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return buf;
}

TEST(DosClock, StartsAtTheSetMomentAndRunsOn) {
  Dos dos(Settings{{"SPOOL_CLOCK", "1980-01-01 00:00:00"}});
  EXPECT_EQ(clock_text(dos.now()), "1980-01-01 00:00:00");
  EXPECT_EQ(dos.date_mmddyy(), "01/01/80");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // The sleep lasts at least 60 ms, or 6 hundredths; asking for 5 leaves one for rounding.
  EXPECT_GE(dos.now().hundredths, 5);
}

// A setting given what it cannot take is refused, named with the value as it may be shown,
// never read as its default; an empty one is as if unset.
TEST(DosSettings, AValueASettingCannotTakeIsRefusedNamingIt) {
  const struct Case {
    const char* name;
    std::string value;
    std::string refused;  // its start; empty: taken
  } cases[] = {
      {"SPOOL_PAUSE_US", "-5", "SPOOL_PAUSE_US is \"-5\": it takes a count"},
      {"SPOOL_PAUSE_US", "12x", "SPOOL_PAUSE_US is \"12x\""},
      {"SPOOL_PAUSE_US", " 5", "SPOOL_PAUSE_US is \" 5\""},
      {"SPOOL_PAUSE_US", "99999999999999999999", "SPOOL_PAUSE_US is"},
      {"SPOOL_BACKUPS", "0x10", "SPOOL_BACKUPS is \"0x10\": it takes a count of backups"},
      {"SPOOL_PRINTER_TYPE", "pfd", "SPOOL_PRINTER_TYPE is \"pfd\": it takes cp437, utf-8 or pdf"},
      {"SPOOL_PRINTER_TYPE", "CP437", ""},
      {"SPOOL_PRINTER_TYPE", "UTF8", ""},
      {"SPOOL_PAPER", "A5", "SPOOL_PAPER is \"A5\": it takes A4 or Letter"},
      {"SPOOL_PAPER", "LETTER", ""},
      {"SPOOL_PAPER", "", ""},
      {"SPOOL_CLOCK", "1980-01-01", "SPOOL_CLOCK is \"1980-01-01\": it takes a moment"},
      {"SPOOL_CLOCK", "1980-13-01 00:00:00", "SPOOL_CLOCK is"},
      {"SPOOL_CLOCK", "1981-02-29 00:00:00", "SPOOL_CLOCK is"},
      {"SPOOL_CLOCK", "1980-01-01 24:00:00", "SPOOL_CLOCK is"},
      {"SPOOL_CLOCK", "1980/01/01 00:00:00", "SPOOL_CLOCK is"},
      {"SPOOL_CLOCK", "1980-01-01 00:00:00x", "SPOOL_CLOCK is"},
      {"SPOOL_CLOCK", "198a-01-01 00:00:00", "SPOOL_CLOCK is"},
      {"SPOOL_CLOCK", "1980-01-01\x1B[2J00:00", "SPOOL_CLOCK is \"1980-01-01?[2J00:00\""},
      {"SPOOL_CLOCK", "", ""},
  };
  for (const Case& c : cases) {
    const Dos dos(Settings{{c.name, c.value}});
    // Only the start of the message is compared. For a value that is taken the expected start is
    // empty and this check passes whatever was reported, so the next one, on emptiness, is what
    // decides those cases.
    EXPECT_EQ(dos.refused().substr(0, c.refused.size()), c.refused) << c.name << "=" << c.value;
    EXPECT_EQ(dos.refused().empty(), c.refused.empty()) << c.name << "=" << c.value;
  }
  // The first refused is named.
  EXPECT_EQ(Dos(Settings{{"SPOOL_PAPER", "A5"}, {"SPOOL_PAUSE_US", "x"}}).refused().substr(0, 14),
            "SPOOL_PAUSE_US");
}

TEST(DosClock, DateAndTimeAreSetForThisRunOnly) {
  Dos dos(Settings{{"SPOOL_CLOCK", "1980-01-01 10:20:30"}});
  // 1996 is a leap year, so 29 February is taken. Setting the date leaves the time of day running,
  // just as set_time below leaves the date.
  dos.set_date(1996, 2, 29);
  EXPECT_EQ(clock_text(dos.now()), "1996-02-29 10:20:30");
  EXPECT_EQ(dos.date_mmddyy(), "02/29/96");
  dos.set_time(7, 8, 9, 50);
  Clock c = dos.now();
  EXPECT_EQ(clock_text(c), "1996-02-29 07:08:09");
  EXPECT_GE(c.hundredths, 49);

  // Values no calendar has leave the clock alone.
  dos.set_date(1997, 2, 29);
  dos.set_date(1997, 13, 1);
  dos.set_time(24, 0, 0, 0);
  dos.set_time(1, 60, 0, 0);
  // The time was set to 50 hundredths, so the second stays 09 for about half a second, ample for
  // the refused calls between.
  EXPECT_EQ(clock_text(dos.now()), "1996-02-29 07:08:09");

  // Another platform object still runs from the host clock.
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  EXPECT_EQ(Dos(Settings{}).now().year, local.tm_year + 1900);
}

TEST(DosClock, RunsOverMidnightIntoANewYear) {
  Dos dos(Settings{{"SPOOL_CLOCK", "1999-12-31 23:59:59"}});
  // 95 hundredths puts the clock 50 ms before midnight, so the 80 ms sleep is sure to cross it.
  // The comparison stops at the minute because the seconds after it depend on how long the host
  // took.
  dos.set_time(23, 59, 59, 95);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_EQ(clock_text(dos.now()).substr(0, 16), "2000-01-01 00:00");
  EXPECT_EQ(dos.date_mmddyy(), "01/01/00");
}

TEST(DosErrors, HostErrorsAsDosCodesAndWords) {
  struct Case {
    int err, code;
    const char* words;
  };
  const Case cases[] = {
      {ENOENT, 2, "file not found"},
      {ENOTDIR, 3, "path not found"},
      {EMFILE, 4, "too many open files"},
      {EACCES, 5, "access denied"},
      {EPERM, 5, "access denied"},
      {EROFS, 5, "access denied"},
      {EIO, 29, "write fault"},
      {EPIPE, 29, "write fault"},
      {EWOULDBLOCK, 32, "sharing violation"},
      {ENOSPC, 39, "disk full"},
  };
  // Each row is followed both ways, from the host's error to the code and from the code to its
  // words. Several errors share a code, so the code alone does not tell which one occurred.
  for (const Case& c : cases) {
    EXPECT_EQ(dos_error_for_errno(c.err), c.code) << c.err;
    EXPECT_EQ(dos_error_text(c.code), c.words) << c.code;
  }
  EXPECT_EQ(dos_error_text(13), "invalid data");
  EXPECT_EQ(dos_error_text(15), "invalid drive");
  // Anything else is still a failure with words.
  EXPECT_EQ(dos_error_for_errno(EPROTO), 31);
  EXPECT_EQ(dos_error_text(31), "general failure");
  // A code that no case above uses must still give some words, so that a report is not left
  // without a cause.
  EXPECT_FALSE(dos_error_text(250).empty());
}

}  // namespace
