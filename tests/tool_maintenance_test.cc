// spoolchronicle-tool check, repair, backups and restore, the real binary on real files:
// every damaged fixture and a set of mutations of a sound catalogue, repair's mends read
// back by check and by python3-dbfread, and a mistaken Delete undone by restore.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "dbf_peer.h"
#include "scenario.h"
#include "table_support.h"

namespace {

using table_testing::fixture;
using table_testing::read_bytes;
using table_testing::TempDir;
using table_testing::write_bytes;

// Runs the command-line tool as a child process on temporary catalogue folders and judges it by
// exit status, printed output and the bytes left on disk. A test builds a folder from a fixture or
// a Scenario, takes a snapshot with contents() where nothing may change, calls tool() and
// compares; kinds() reduces check's JSON to a set, so the order and repeats of findings do not
// matter. Raw offsets rely on one layout: kHeader bytes of header, records of kRecord bytes that
// start with a flag byte, then an end byte 0x1A. Record n, counted from 1, starts at kHeader + (n
// - 1) * kRecord.
constexpr size_t kHeader = 769, kRecord = 665;

struct ToolRun {
  std::string out;
  int status = 0;
};

// `environment` is put before the command as shell assignments, so it holds for this one run and
// its values need shell quoting. Standard error is merged into `out`, so anything printed there
// would also land in the JSON that callers parse. Input is /dev/null, so a question cannot hold
// the test up.
ToolRun tool(const std::string& arguments, const std::string& environment = "") {
  const std::string command = environment + " " + SPOOL_TOOL + " " + arguments + " </dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ToolRun run;
  char buffer[4096];
  // Reads to the end before pclose waits for the child; closing earlier could cut off a run whose
  // output is larger than the pipe holds.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = pclose(pipe);
  // The -1 stands for a command that did not end by exiting, so it cannot be taken for one of the
  // statuses 0 to 3 the tests expect.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Every file of a folder and its bytes, sub-folders included.
std::map<std::string, std::string> contents(const std::string& folder) {
  // Keyed by full path, so two snapshots compare only when taken of the same folder. Directories
  // get no entry themselves: a new empty sub-folder would not show as a difference.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[e.path().string()] = read_bytes(e.path().string());
  return out;
}

// The kinds of check's findings, information left out.
std::set<std::string> kinds(const std::string& folder, int& status) {
  const ToolRun run = tool("check --json -C " + folder);
  status = run.status;
  std::set<std::string> out;
  // With exceptions switched off, text that is not JSON gives a discarded value, which has to be
  // tested for before it is indexed.
  const auto json = nlohmann::json::parse(run.out, nullptr, false);
  // The bad output is returned as if it were a kind, so the caller's comparison fails and prints
  // it.
  if (json.is_discarded()) return {"(no JSON: " + run.out + ")"};
  for (const auto& f : json["findings"])
    if (!f["info"].get<bool>()) out.insert(f["kind"].get<std::string>());
  return out;
}

// The supplied listing definition in `folder`, as init makes it (check misses it).
void add_listing(const std::string& folder) {
  std::filesystem::copy_file(std::string(SPOOL_SOURCE_DIR) + "/data/KESLIST.FRM",
                             folder + "/KESLIST.FRM");
}

// A catalogue folder with `table` as KESTREL.DAT, the fixtures' settings and the listing.
struct Folder {
  TempDir dir;
  std::string table;
  explicit Folder(const std::string& bytes) : table(dir.file("KESTREL.DAT")) {
    write_bytes(table, bytes);
    std::filesystem::copy_file(fixture("COLOUR.SET"), dir.file("COLOUR.SET"));
    add_listing(dir.path());
  }
};

// What check must give for one fixture: status 0 with no findings, 1 with findings in a table it
// can read, 2 when the table cannot be read at all.
struct Expected {
  const char* fixture;
  int status;
  std::set<std::string> kinds;
};

// Two tests walk these rows. The repair test skips those of status 2 and takes a non-empty set of
// kinds to mean that repair rewrites the table and makes a backup, so a change here alters what
// both expect.
const Expected fixtures[] = {
    {"bad_count_too_large.DAT", 1, {"count", "blank"}},
    {"bad_truncated_mid_record.DAT", 1, {"count", "torn", "no-eof"}},
    {"bad_header_len_past_end.DAT", 2, {"unreadable"}},
    {"bad_unknown_field_type.DAT", 2, {"unreadable"}},
    {"bad_zero_length.DAT", 2, {"unreadable"}},
    {"odd_count_too_small.DAT", 1, {"past-count", "blank"}},
    {"odd_no_eof_marker.DAT", 1, {"no-eof", "blank"}},
    {"odd_tnum_nondigits.DAT", 1, {"number", "blank"}},
    {"tapes8_pydbf.DAT", 1, {"blank"}},
    {"tapes3_ogr_noeof.DAT", 1, {"no-eof", "number"}},  // OGR's "****" for a number unset
    {"reordered_extra_pydbf.DAT", 0, {}},
    {"empty_shapelib.DAT", 0, {}},
};

// Replaces COLOUR.SET by a settings table of one record, which is why its findings stand at record
// 1. The caller passes one bad value and one good one, so the finding can be traced to the value
// under test.
void write_settings_file(const std::string& folder, const std::string& colour,
                         const std::string& drive) {
  testing_dbf::Record r;
  r.values = {{"SYA", colour}, {"ENH", "N"}, {"BAK", "BG"}, {"BOR", "B"}, {"DAT", drive}};
  write_bytes(folder + "/COLOUR.SET",
              testing_dbf::table_bytes(testing_dbf::settings_fields(), {r}));
}

}  // namespace

TEST(ToolCheck, EveryFixtureGivesItsFindingsAndIsLeftAsItWas) {
  for (const Expected& e : fixtures) {
    Folder f(read_bytes(fixture(e.fixture)));
    // Taken before check runs and compared afterwards, since check must only read.
    const auto before = contents(f.dir.path());
    int status = -1;
    EXPECT_EQ(kinds(f.dir.path(), status), e.kinds) << e.fixture;
    EXPECT_EQ(status, e.status) << e.fixture;
    EXPECT_EQ(contents(f.dir.path()), before) << e.fixture;
  }
}

// The program fails without its settings or the listing's definition: check names a
// supplied file that is missing or cannot be read, with what init does for it.
TEST(ToolCheck, AMissingOrUnreadableSuppliedFileIsFoundWithInitsHint) {
  const std::string table = read_bytes(fixture("reordered_extra_pydbf.DAT"));  // clean
  struct Case {
    std::function<void(const std::string& folder)> make;
    std::vector<std::string> lines;  // each with FOLDER for the folder
  };
  const std::string make = ": spoolchronicle-tool init FOLDER makes it";
  const std::string away = " (move it away and spoolchronicle-tool init FOLDER makes it)";
  const Case cases[] = {
      {[](const std::string&) {},
       {"COLOUR.SET, file: no such file in FOLDER" + make,
        "KESLIST.FRM, file: no such file in FOLDER" + make}},
      {[](const std::string& d) {
         write_bytes(d + "/COLOUR.SET", "");
         write_bytes(d + "/KESLIST.FRM", "");
       },
       {"COLOUR.SET, header: empty file" + away, "KESLIST.FRM, file: an empty file" + away}},
      {[](const std::string& d) {
         std::filesystem::copy_file(fixture("COLOUR.SET"), d + "/COLOUR.SET");
         ASSERT_EQ(::mkfifo((d + "/KESLIST.FRM").c_str(), 0600), 0);
       },
       {"KESLIST.FRM, file: a FIFO, not a plain file" + away}},
  };
  for (const Case& k : cases) {
    TempDir dir;
    write_bytes(dir.file("KESTREL.DAT"), table);
    k.make(dir.path());
    const ToolRun run = tool("check -C " + dir.path());
    EXPECT_EQ(run.status, 1) << run.out;
    for (std::string line : k.lines) {
      for (size_t at; (at = line.find("FOLDER")) != std::string::npos;)
        line.replace(at, 6, dir.path());
      EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << run.out;
    }
  }
  // init makes what is missing, and check then finds the folder clean.
  TempDir dir;
  write_bytes(dir.file("KESTREL.DAT"), table);
  EXPECT_EQ(tool("init " + dir.path()).status, 0);
  const ToolRun run = tool("check -C " + dir.path());
  EXPECT_EQ(run.status, 0) << run.out;
}

// A sound catalogue of three tapes with its title and custom indexes, each mutation
// applied to it, and the finding check must give for it; repair then mends what it can.
TEST(ToolCheck, EachMutationOfASoundCatalogueIsFoundWhereItIs) {
  const std::vector<Tape> tapes = {tape(3, "Alpha"), tape(5, "Beta"), tape(8, "Gamma")};
  const struct Mutation {
    const char* what;
    std::function<void(const std::string& folder)> apply;
    std::string kind, where;
  } mutations[] = {
      {"nothing", [](const std::string&) {}, "", ""},
      {"a flag byte",
       [](const std::string& d) {
         std::string t = read_bytes(d + "/KESTREL.DAT");
         t[kHeader + kRecord] = 'X';
         write_bytes(d + "/KESTREL.DAT", t);
       },
       "flag", "record 2"},
      {"a control byte in a title",
       [](const std::string& d) {
         std::string t = read_bytes(d + "/KESTREL.DAT");
         t[kHeader + 2 * kRecord + 5 + 3] = '\x07';
         write_bytes(d + "/KESTREL.DAT", t);
       },
       "control", "record 3, field TITLE"},
      {"letters in a number",
       [](const std::string& d) {
         std::string t = read_bytes(d + "/KESTREL.DAT");
         t.replace(kHeader + 1, 4, "  x1");
         write_bytes(d + "/KESTREL.DAT", t);
       },
       "number", "record 1, field TNUM"},
      {"a count one too high",
       [](const std::string& d) {
         std::string t = read_bytes(d + "/KESTREL.DAT");
         t[4] = 4;
         write_bytes(d + "/KESTREL.DAT", t);
       },
       "count", "header"},
      {"half a record appended",
       [](const std::string& d) {
         std::string t = read_bytes(d + "/KESTREL.DAT");
         t.pop_back();
         write_bytes(d + "/KESTREL.DAT", t + std::string(100, ' '));
       },
       "torn", "offset " + std::to_string(kHeader + 3 * kRecord)},
      {"a blank record",
       [](const std::string& d) {
         std::string t = read_bytes(d + "/KESTREL.DAT");
         t.insert(t.size() - 1, std::string(kRecord, ' '));
         t[4] = 4;
         write_bytes(d + "/KESTREL.DAT", t);
       },
       "blank", "record 4"},
      {"a tape with a number and no title",
       [](const std::string& d) {
         std::string t = read_bytes(d + "/KESTREL.DAT");
         t.replace(kHeader + kRecord + 5, 4, "    ");
         write_bytes(d + "/KESTREL.DAT", t);
       },
       "untitled", "record 2, tape 5"},
      {"a stale title index",
       [](const std::string& d) {
         std::string t = read_bytes(d + "/KESTREL.DAT");
         t.replace(kHeader + 5, 5, "Omega");
         write_bytes(d + "/KESTREL.DAT", t);
       },
       "index-stale", "file"},
      {"a damaged custom index",
       [](const std::string& d) {
         std::string i = read_bytes(d + "/CUSTOM.NTX");
         i[33] ^= 1;
         write_bytes(d + "/CUSTOM.NTX", i);
       },
       "index-damaged", "file"},
      {"a custom index of another key",
       [](const std::string& d) {
         std::filesystem::copy_file(d + "/KESTREL.NTX", d + "/CUSTOM.NTX",
                                    std::filesystem::copy_options::overwrite_existing);
       },
       "index-key", "file"},
      {"a settings drive that is no letter",
       [](const std::string& d) { write_settings_file(d, "W+/B", "1"); }, "drive",
       "record 1, field DAT"},
      {"a colour no code has", [](const std::string& d) { write_settings_file(d, "W+/Q", "C"); },
       "colour", "record 1, field SYA"},
      {"a temporary index left",
       [](const std::string& d) { std::filesystem::copy_file(d + "/CUSTOM.NTX", d + "/TEMP.NTX"); },
       "index-stale", "file"},
  };
  const std::set<std::string> mended = {"flag",        "count",         "past-count",
                                        "torn",        "no-eof",        "blank",
                                        "index-stale", "index-damaged", "index-key"};
  for (const Mutation& m : mutations) {
    Scenario s(tapes);
    add_listing(s.dir);
    {
      const Dos dos(s.settings);
      Table t(dos);
      ASSERT_TRUE(t.use("C:KESTREL.DAT"));
      t.index_on("TNUM", "C:CUSTOM");
      t.index_on("TITLE", "C:KESTREL");
    }
    m.apply(s.dir);
    const auto before = contents(s.dir);
    const ToolRun run = tool("check --json -C " + s.dir);
    const auto json = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << m.what << ": " << run.out;
    std::vector<std::string> found;
    for (const auto& f : json["findings"])
      if (!f["info"].get<bool>())
        found.push_back(f["kind"].get<std::string>() + " at " + f["where"].get<std::string>());
    if (m.kind.empty()) {
      EXPECT_TRUE(found.empty()) << m.what << ": " << run.out;
      EXPECT_EQ(run.status, 0) << m.what;
    } else {
      EXPECT_NE(std::find(found.begin(), found.end(), m.kind + " at " + m.where), found.end())
          << m.what << ": " << run.out;
      EXPECT_EQ(run.status, 1) << m.what;
    }
    EXPECT_EQ(contents(s.dir), before) << m.what;
    // Repair then leaves none of the kinds it mends.
    const ToolRun repaired = tool("repair --drop-blank -C " + s.dir);
    EXPECT_EQ(repaired.status, 0) << m.what << ": " << repaired.out;
    int status = -1;
    for (const std::string& kind : kinds(s.dir, status))
      EXPECT_EQ(mended.count(kind), 0u) << m.what << ": " << kind << " left";
  }
}

// Repair, then check: only what cannot be mended without guessing is left; the old table
// is the backup; every whole record that was not blank is in the table in its order, and
// the bytes of a record cut short are kept beside the backups.
TEST(ToolRepair, MendsEachFixtureSoCheckFindsItCleanAndKeepsEveryWholeRecord) {
  const bool peer = table_testing::have_dbfread();
  for (const Expected& e : fixtures) {
    if (e.status == 2) continue;
    const std::string original = read_bytes(fixture(e.fixture));
    Folder f(original);
    const ToolRun run =
        tool("repair --drop-blank -C " + f.dir.path(), "SPOOL_CLOCK='2026-12-20 10:00:00'");
    ASSERT_EQ(run.status, 0) << e.fixture << ": " << run.out;
    int status = -1;
    std::set<std::string> left = kinds(f.dir.path(), status);
    left.erase("number");  // a number that does not read is the user's to judge
    // The message is evaluated only when the expectation fails, and then the set has a first
    // element to read.
    EXPECT_TRUE(left.empty()) << e.fixture << ": " << *left.begin();
    // Holds because each row of status 1 has some kind besides "number". A row with "number" alone
    // would not fit this rule.
    const bool changed = !e.kinds.empty();
    const std::string backup = f.dir.file("BACKUP/KESTREL-20261220-100000.DAT");
    EXPECT_EQ(std::filesystem::exists(backup), changed) << e.fixture;
    if (changed) {
      EXPECT_EQ(read_bytes(backup), original) << e.fixture;
    }
    // The whole records of before that were not blank, in their order.
    const std::string after = read_bytes(f.table);
    // Both lengths come from the fixture's own header, as its fields may differ from the usual
    // ones. They are little-endian: bytes 0x01 0x03 give 1 + 3 * 256 = 769. The unsigned casts
    // keep bytes from 0x80 up from turning negative.
    const size_t header = static_cast<unsigned char>(original[8]) |
                          static_cast<size_t>(static_cast<unsigned char>(original[9])) << 8;
    const size_t length = static_cast<unsigned char>(original[10]) |
                          static_cast<size_t>(static_cast<unsigned char>(original[11])) << 8;
    std::string kept;
    // Goes by the size of the file and not by the header's count, which is wrong in some fixtures.
    // The bound leaves out a torn last record and a lone end byte.
    for (size_t at = header; at + length <= original.size(); at += length) {
      const std::string record = original.substr(at, length);
      // A record of nothing but spaces and zeros counts as blank. A deletion mark is enough to
      // keep one, even if its fields are empty.
      if (record.find_first_not_of(" 0") != std::string::npos || record[0] == '*') kept += record;
    }
    // Drops the header and the single end byte, leaving the records alone to compare; the next
    // line checks that end byte.
    EXPECT_EQ(after.substr(header, after.size() - header - 1), kept) << e.fixture;
    EXPECT_EQ(after.back(), '\x1a') << e.fixture;
    if (std::string(e.fixture) == "bad_truncated_mid_record.DAT") {
      // This fixture has four whole records; everything after them is the piece that must be saved
      // byte for byte.
      EXPECT_EQ(read_bytes(f.dir.file("BACKUP/KESTREL-20261220-100000.TORN")),
                original.substr(header + 4 * length))
          << e.fixture;
    }
    // Fixtures with an unreadable number still hold it after repair, so they are not put to the
    // second reader.
    if (peer && e.kinds.count("number") == 0) {
      EXPECT_EQ(table_testing::dbfcheck_problems(f.table), "") << e.fixture;
    }
  }
}

TEST(ToolRepair, BlankRecordsStayWithoutDropBlankAndASoundTableIsLeftAlone) {
  Folder f(read_bytes(fixture("odd_no_eof_marker.DAT")));
  ASSERT_EQ(tool("repair -C " + f.dir.path()).status, 0);
  int status = -1;
  EXPECT_EQ(kinds(f.dir.path(), status), std::set<std::string>{"blank"});
  // Nine records with the blank ones still among them, plus the end byte that was missing: 769 + 9
  // * 665 + 1 = 6755.
  EXPECT_EQ(read_bytes(f.table).size(), kHeader + 9 * kRecord + 1);
  const auto before = contents(f.dir.path());
  const ToolRun again = tool("repair -C " + f.dir.path());
  EXPECT_NE(again.out.find("nothing to mend"), std::string::npos) << again.out;
  // The second run may not even add a backup, since that would be a new file in the snapshot.
  EXPECT_EQ(contents(f.dir.path()), before);
}

// The program's lock: the writing commands are refused with status 3 and change nothing;
// the reading ones go on.
TEST(ToolLock, RepairAndRestoreAreRefusedWhileTheTableIsOpen) {
  Folder f(read_bytes(fixture("odd_no_eof_marker.DAT")));
  std::filesystem::create_directory(f.dir.file("BACKUP"));
  // Gives "restore 1" a backup to work on, so that its refusal comes from the lock and not from an
  // empty list.
  std::filesystem::copy_file(fixture("tapes8_pydbf.DAT"),
                             f.dir.file("BACKUP/KESTREL-20261219-090000.DAT"));
  const auto before = contents(f.dir.path());
  const int fd = ::open(f.table.c_str(), O_RDWR);
  // A flock belongs to the open file, so the tool, which opens the table for itself, meets it as
  // another program's. The descriptor has to stay open until the last command has run.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  for (const char* command : {"repair", "restore 1"}) {
    const ToolRun run = tool(std::string(command) + " -C " + f.dir.path());
    EXPECT_EQ(run.status, 3) << command << ": " << run.out;
    EXPECT_NE(run.out.find("in use"), std::string::npos) << run.out;
  }
  // Status 1 is for the fixture's own findings, not for the lock.
  EXPECT_EQ(tool("check -C " + f.dir.path()).status, 1);
  EXPECT_EQ(tool("backups -C " + f.dir.path()).status, 0);
  ::close(fd);
  EXPECT_EQ(contents(f.dir.path()), before);
}

// A Delete of the wrong title in the program, then backups and restore: the tapes come
// back exactly, and the table the Delete left is a backup in its turn.
TEST(ToolRestore, AfterAMistakenDeleteGivesBackExactlyTheTapesDeleted) {
  Scenario s({tape(3, "Summer Hits"), tape(1, "Keep Me"), tape(5, "Summer Hits")});
  add_listing(s.dir);
  const std::string before = s.file("KESTREL.DAT");
  s.keys(key::enter, "3", "Summer Hits", key::enter, key::page_down, key::enter);
  s.run();
  ASSERT_EQ(s.tapes().size(), 1u);
  const std::string after_delete = s.file("KESTREL.DAT");
  const ToolRun list = tool("backups -C " + s.dir);
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("  1  2026-12-20 10:00:"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("3 tapes"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("not in the table now: \"Summer Hits\" (2 tapes)"), std::string::npos)
      << list.out;
  const ToolRun restore = tool("restore 1 -C " + s.dir, "SPOOL_CLOCK='2026-12-21 09:00:00'");
  ASSERT_EQ(restore.status, 0) << restore.out;
  EXPECT_EQ(s.file("KESTREL.DAT"), before);
  EXPECT_EQ(s.file("BACKUP/KESTREL-20261221-090000.DAT"), after_delete);
  ASSERT_TRUE(std::filesystem::exists(s.dir + "/KESTREL.NTX"));
  const ToolRun checked = tool("check -C " + s.dir);
  EXPECT_EQ(checked.status, 0) << checked.out;
  const ToolRun again = tool("backups -C " + s.dir);
  EXPECT_NE(again.out.find("  1  2026-12-21 09:00:00  KESTREL-20261221-090000.DAT  1 tape\n"),
            std::string::npos)
      << again.out;
  // By name as well; a name or number that is no backup changes nothing.
  EXPECT_EQ(tool("restore KESTREL-20261221-090000.DAT -C " + s.dir).status, 0);
  EXPECT_EQ(s.file("KESTREL.DAT"), after_delete);
  const auto now = contents(s.dir);
  EXPECT_EQ(tool("restore 9 -C " + s.dir).status, 2);
  EXPECT_EQ(tool("restore KESTREL.DAT -C " + s.dir).status, 2);
  EXPECT_EQ(contents(s.dir), now);
}

// An import brings the index files in step with the tapes it adds, as edit, delete and
// restore do: check finds the catalogue clean after it.
TEST(ToolImportIndexes, CheckFindsThemCurrentAfterAnImport) {
  Scenario s({tape(3, "Summer Hits"), tape(1, "Keep Me")});
  s.keys(key::enter, "3", "Summer Hits", key::enter, key::page_down, key::enter);
  s.run();
  add_listing(s.dir);
  ASSERT_TRUE(std::filesystem::exists(s.dir + "/KESTREL.NTX"));
  ASSERT_EQ(tool("check -C " + s.dir).status, 0);
  TempDir other;
  write_bytes(other.file("add.csv"), "TNUM,TITLE\n4,Beta\n5,Alpha\n");
  const ToolRun imported = tool("import -C " + s.dir + " --yes " + other.file("add.csv"));
  ASSERT_EQ(imported.status, 0) << imported.out;
  const ToolRun checked = tool("check -C " + s.dir);
  EXPECT_EQ(checked.status, 0) << checked.out;
}

// Three imports at a 2026 clock, then three with the clock set back to 2020: the three
// made last stay, numbered newest made first, and restore 1 undoes the last import. A
// file in BACKUP that is no backup, or a link named like one, is never pruned.
TEST(ToolBackups, AreOrderedAndPrunedByWhenTheyWereMadeNotByTheirNames) {
  Scenario s({tape(1, "First")});
  add_listing(s.dir);
  std::filesystem::create_directory(s.dir + "/BACKUP");
  write_bytes(s.dir + "/BACKUP/NOTES.TXT", "mine");
  std::filesystem::create_symlink(s.dir + "/BACKUP/NOTES.TXT",
                                  s.dir + "/BACKUP/KESTREL-19990101-000000.DAT");
  const char* clocks[] = {"2026-12-20 10:00:00", "2026-12-20 10:00:01", "2026-12-20 10:00:02",
                          "2020-01-01 09:00:00", "2020-01-01 09:00:01", "2020-01-01 09:00:01"};
  std::string before_last;
  for (int i = 0; i < 6; ++i) {
    const std::string csv = s.dir + "/add.csv";
    write_bytes(csv,
                "TNUM,TITLE\n" + std::to_string(10 + i) + ",Added " + std::to_string(i) + "\n");
    before_last = s.file("KESTREL.DAT");
    const ToolRun run = tool("import -C " + s.dir + " --yes " + csv,
                             std::string("SPOOL_BACKUPS=3 SPOOL_CLOCK='") + clocks[i] + "'");
    ASSERT_EQ(run.status, 0) << run.out;
  }
  const ToolRun list = tool("backups -C " + s.dir);
  EXPECT_NE(list.out.find("  1  2020-01-01 09:00:01  KESTREL-20200101-090001-2.DAT  6 tapes"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("  2  2020-01-01 09:00:01  KESTREL-20200101-090001.DAT  5 tapes"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("  3  2020-01-01 09:00:00  KESTREL-20200101-090000.DAT  4 tapes"),
            std::string::npos)
      << list.out;
  EXPECT_EQ(list.out.find("2026"), std::string::npos) << list.out;
  EXPECT_TRUE(std::filesystem::exists(s.dir + "/BACKUP/NOTES.TXT"));
  EXPECT_TRUE(std::filesystem::is_symlink(s.dir + "/BACKUP/KESTREL-19990101-000000.DAT"));
  ASSERT_EQ(tool("restore 1 -C " + s.dir).status, 0);
  EXPECT_EQ(s.file("KESTREL.DAT"), before_last);
}

// What writes of ours leave only when cut short is listed by check and removed by repair
// (in the catalogue folder and the PDF printer's), an import and a pack; names that only
// look like them stay.
TEST(ToolRepair, RemovesWhatWritesCutShortLeftAndNothingElse) {
  Scenario s({tape(3, "Alpha")});
  add_listing(s.dir);
  TempDir printer;
  const std::string env = "SPOOL_PRINTER_TYPE=pdf SPOOL_PRINTER=" + printer.path();
  const std::vector<std::string> leftovers = {
      s.dir + "/KESTREL.DAT.k3x9q0zt.new", s.dir + "/KESTREL.NTX.0a1b2c3d.new",
      s.dir + "/.spoolchronicle-import-Ab3xYz",
      printer.file(".20261220-103000-catalogue.pdf.Qw12Er")};
  const std::vector<std::string> kept = {s.dir + "/KESTREL.DAT.new", s.dir + "/notes.K3X9Q0ZT.new",
                                         s.dir + "/.20261220-103000-catalogue.pdf",
                                         printer.file("20261220-103000-catalogue.pdf")};
  for (const std::string& path : leftovers) write_bytes(path, "left");
  for (const std::string& path : kept) write_bytes(path, "mine");
  std::filesystem::create_directory(s.dir + "/A.DAT.abcdefgh.new");
  const ToolRun check = tool("check --json -C " + s.dir, env);
  EXPECT_EQ(check.status, 1) << check.out;
  const auto json = nlohmann::json::parse(check.out, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << check.out;
  std::set<std::string> listed;
  for (const auto& f : json["findings"])
    if (f["kind"] == "leftover") listed.insert(f["file"].get<std::string>());
  EXPECT_EQ(listed, (std::set<std::string>{"KESTREL.DAT.k3x9q0zt.new", "KESTREL.NTX.0a1b2c3d.new",
                                           ".spoolchronicle-import-Ab3xYz",
                                           ".20261220-103000-catalogue.pdf.Qw12Er"}));
  const ToolRun repair = tool("repair -C " + s.dir, env);
  ASSERT_EQ(repair.status, 0) << repair.out;
  for (const std::string& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const std::string& path : kept) EXPECT_EQ(read_bytes(path), "mine") << path;
  EXPECT_TRUE(std::filesystem::is_directory(s.dir + "/A.DAT.abcdefgh.new"));
  EXPECT_EQ(tool("check -C " + s.dir, env).status, 0);
  // The next import, its lock taken, removes them too.
  write_bytes(leftovers[0], "left");
  const std::string csv = printer.file("add.csv");
  write_bytes(csv, "TNUM,TITLE\n4,Beta\n");
  ASSERT_EQ(tool("import -C " + s.dir + " --yes " + csv).status, 0);
  EXPECT_FALSE(std::filesystem::exists(leftovers[0]));
  // And so does a Delete's pack in the program.
  write_bytes(leftovers[0], "left");
  s.keys(key::enter, "3", "Beta", key::enter, key::page_down, key::enter);
  s.run();
  EXPECT_EQ(s.tapes().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(leftovers[0]));
}

// An import asking for its answer on a terminal has spooled its records in a file with no
// name: killed there, it leaves nothing in the folder.
TEST(ToolSpool, AKilledImportLeavesNoSpoolFile) {
  Scenario s({tape(3, "Alpha")});
  add_listing(s.dir);
  TempDir other;
  const std::string csv = other.file("add.csv");
  write_bytes(csv, "TNUM,TITLE\n4,Beta\n5,Gamma\n");
  const auto before = contents(s.dir);
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(SPOOL_TOOL, SPOOL_TOOL, "import", "-C", s.dir.c_str(), csv.c_str(), nullptr);
    ::_exit(127);
  }
  std::string shown;
  char buffer[512];
  while (shown.find("[y/N]") == std::string::npos) {
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<size_t>(n));
  }
  ASSERT_NE(shown.find("[y/N]"), std::string::npos) << shown;
  EXPECT_EQ(contents(s.dir), before);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(terminal);
  EXPECT_EQ(contents(s.dir), before);
  for (const auto& e : std::filesystem::directory_iterator(s.dir))
    EXPECT_NE(e.path().filename().string().rfind(".spool", 0), 0u) << e.path();
}

// Titles and tape numbers on more than one tape are listed in the order of their text (bytes
// above 0x7F after the letters, "12" before "7"), each with its first eight records in
// record order and a count of the rest; a title longer than 32 bytes is held alike; of more
// than a hundred shared titles the first hundred are listed and the rest counted.
TEST(ToolCheck, SharedTitlesAndNumbersAreListedInTheOrderOfTheirText) {
  const std::string longer = "A Title That Runs To Thirty Bytes";  // 33: cut to the field's 30
  std::vector<Tape> tapes = {tape(7, "Beta"),      tape(12, "Alpha"), tape(7, "Beta"),
                             tape(3, "\x82t\x82"), tape(12, "Beta"),  tape(4, "\x82t\x82"),
                             tape(9, longer),      tape(10, longer),  tape(11, "Gamma")};
  for (int i = 0; i < 7; ++i) tapes.push_back(tape(100 + i, "Beta"));
  Scenario s(tapes);
  const ToolRun run = tool("check -C " + s.dir);
  std::vector<std::string> shared;
  for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
    if (run.out.compare(at, 12, "KESTREL.DAT,") == 0 && run.out.find("(information)", at) < end)
      shared.push_back(run.out.substr(at, end - at));
  const std::vector<std::string> expected = {
      "KESTREL.DAT, records 7, 8: title \"A Title That Runs To Thirty By\" on 2 tapes "
      "(information)",
      "KESTREL.DAT, records 1, 3, 5, 10, 11, 12, 13, 14 and 2 more: title \"Beta\" on 10 tapes "
      "(information)",
      "KESTREL.DAT, records 4, 6: title \"\xC3\xA9t\xC3\xA9\" on 2 tapes (information)",
      "KESTREL.DAT, records 2, 5: tape number 12 on 2 tapes (information)",
      "KESTREL.DAT, records 1, 3: tape number 7 on 2 tapes (information)",
  };
  EXPECT_EQ(shared, expected) << run.out;

  // Enough records for the check to go through them in several parts: findings are still
  // listed in record order, the first hundred of a kind.
  std::vector<Tape> many;
  std::vector<long> blank_records;
  for (int i = 1699; i >= 0; --i) {
    char title[8];
    std::snprintf(title, sizeof title, "T%04d", i);
    for (int copy = 0; copy < 2; ++copy) {
      if (many.size() % 29 == 28) {
        many.push_back(tape(0, ""));
        blank_records.push_back(static_cast<long>(many.size()));
      }
      many.push_back(tape(static_cast<int>(many.size()) + 1, title));
    }
  }
  s.write_tapes(many);
  const ToolRun json_run = tool("check --json -C " + s.dir);
  const auto json = nlohmann::json::parse(json_run.out, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << json_run.out;
  std::vector<std::string> titles, blanks;
  for (const auto& f : json["findings"]) {
    if (f["kind"] == "shared-title") titles.push_back(f["what"].get<std::string>());
    if (f["kind"] == "blank") blanks.push_back(f["where"].get<std::string>());
  }
  ASSERT_EQ(titles.size(), 101u) << json_run.out;
  EXPECT_EQ(titles.front(), "title \"T0000\" on 2 tapes");
  EXPECT_EQ(titles[99], "title \"T0099\" on 2 tapes");
  EXPECT_EQ(titles.back(), "and 1,600 more titles on more than one tape");
  ASSERT_GT(blank_records.size(), 100u);
  std::vector<std::string> expected_blanks;
  for (size_t i = 0; i < 100; ++i)
    expected_blanks.push_back("record " + std::to_string(blank_records[i]));
  expected_blanks.push_back("further records");
  EXPECT_EQ(blanks, expected_blanks);
}
