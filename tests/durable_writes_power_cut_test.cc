// A power cut just after each piece of work whose result is promised to stay: the
// companion command's init, import, repair and restore, a backup (linked, and copied where
// the folder allows no second name), a PDF document and the printer file. Whatever the
// disk kept of the writes since their syncs, the work is there whole; a write that skips
// the file system the disk models, or a missing sync, loses it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "power_cut.h"
#include "scenario.h"
#include "services/table/backup.h"
#include "table_support.h"
#include "tool/commands/commands.h"
#include "tool/shared/table_check.h"
#include "tool/shared/tool.h"
#include "tool_in_process.h"

using namespace table_testing;

namespace {

namespace fs = std::filesystem;

// The companion command's words run in this process through `disk` (tool_in_process.h), at
// the clock SPOOL_CLOCK names; a power cut the disk throws is status -1.
int run_tool(FileSystem& disk, std::vector<std::string> words) {
  ::setenv("SPOOL_CLOCK", "2026-12-20 10:00:00", 1);
  int status = -1;  // the disk said where
  try {
    status = table_testing::run_tool_in_process(disk, std::move(words));
  } catch (const PowerCut&) {
  }
  ::unsetenv("SPOOL_CLOCK");
  return status;
}

std::vector<std::string> titles_in(const std::string& folder) {
  const Dos dos({{"SPOOL_DRIVE_B", folder}});
  Table t(dos);
  std::vector<std::string> out;
  // A failure is put in the list as its cause in brackets, so the comparison with the expected
  // titles fails instead of passing over it.
  t.set_failure_handler([&](const Failure& f) { out.push_back("(" + f.cause + ")"); });
  if (!t.use("B:KESTREL.DAT")) return out;
  // Record numbers run from 1 to reccount(), both included.
  for (long n = 1; n <= t.reccount(); ++n) {
    t.go_to(n);
    std::string title = t.text("TITLE");
    // Fields are padded with blanks. For an all-blank title find_last_not_of gives npos, and npos
    // + 1 wraps to 0, so everything is erased and the title is empty.
    title.erase(title.find_last_not_of(' ') + 1);
    out.push_back(title);
  }
  return out;
}

std::string tape_table(const std::vector<std::string>& titles) {
  std::vector<testing_dbf::Record> records;
  // Tapes are numbered from 1 in the order given. The bytes must depend on the titles alone,
  // because the restore case builds the same table a second time and compares it byte for byte.
  int number = 1;
  for (const std::string& title : titles) records.push_back(as_record(tape(number++, title)));
  return testing_dbf::table_bytes(testing_dbf::tape_fields(), records);
}

std::string supplied(const std::string& name) {
  return read_bytes(std::string(SPOOL_SOURCE_DIR) + "/data/" + name);
}

// A disk on which no file has a second name, as on a FAT drive.
class NoLinksDisk : public PowerCutDisk {
 public:
  // The comma sets errno first and then yields -1, the way link(2) reports failure. EPERM is what
  // Linux gives where the file system has no hard links, so the backup has to be made by copying.
  int link(const std::string&, const std::string&) override { return errno = EPERM, -1; }
};

// Each piece of work: the folder it starts from, the work on `disk` (false when it did
// not complete), and what must be there after the cut ("" when it is).
struct Work {
  const char* what;
  // It is given only the folder and not the disk: what it writes is the starting state, not part
  // of the work being judged.
  std::function<void(const std::string& folder)> before;
  std::function<bool(PowerCutDisk& disk, const std::string& folder)> run;
  // It is called once before the cut and again for each outcome, and returns the reason for a
  // failure as text so that the test can print it.
  std::function<std::string(const std::string& folder)> after;
  // The default lets the other entries stop after their three functions.
  bool no_links = false;
};

// A scenario printing the catalogue through `disk`, to `printer` in the way `type` says.
// False when it did not complete (also when the power went).
bool print_catalogue(PowerCutDisk& disk, const std::string& folder, const std::string& type,
                     const std::string& printer) {
  Scenario s;
  s.settings["SPOOL_DRIVE_C"] = folder;
  s.settings["SPOOL_PRINTER_TYPE"] = type;
  s.settings["SPOOL_PRINTER"] = folder + "/" + printer;
  s.file_system = &disk;
  s.keys(key::enter, "4", "N", "2");
  try {
    s.run();
  } catch (const PowerCut&) {
    return false;
  }
  return !s.quitted;
}

// A backup of T.DAT in the folder, kept as a pack keeps it.
bool back_up(PowerCutDisk& disk, const std::string& folder) {
  TableBackup backup(disk, folder + "/T.DAT", 10);
  Failure failure;
  // This moment gives the backup its name: 2026-12-20 10:00:00 becomes T-20261220-100000.DAT,
  // which the checks below look for.
  if (!backup.make({2026, 12, 20, 10, 0, 0}, failure)) return false;
  backup.keep();
  return true;
}

// The file names expected in this table carry the stamp 20261220-100000, which for the companion
// command comes from the clock set in run_tool. Changing that clock means changing those names
// too.
const Work works[] = {
    {"init", [](const std::string&) {},
     [](PowerCutDisk& disk, const std::string& folder) {
       return run_tool(disk, {"init", folder}) == 0;
     },
     [](const std::string& folder) -> std::string {
       for (const char* name : {"KESTREL.DAT", "COLOUR.SET", "KESLIST.FRM"})
         if (!fs::exists(folder + "/" + name) || read_bytes(folder + "/" + name) != supplied(name))
           return std::string(name) + " missing or not whole";
       return "";
     }},
    {"an import",
     [](const std::string& folder) {
       write_bytes(folder + "/KESTREL.DAT", tape_table({"Alpha"}));
       // The CSV goes beside the catalogue folder, outside what the disk watches, so the cut
       // concerns only what the import writes. Its tape numbers, 4 and 5, do not clash with
       // Alpha's 1.
       write_bytes(folder + "/../add.csv", "TNUM,TITLE\n4,Beta\n5,Gamma\n");
     },
     [](PowerCutDisk& disk, const std::string& folder) {
       return run_tool(disk, {"import", "-C", folder, "--yes", folder + "/../add.csv"}) == 0;
     },
     [](const std::string& folder) -> std::string {
       const auto titles = titles_in(folder);
       if (titles != std::vector<std::string>{"Alpha", "Beta", "Gamma"})
         return "the table holds " + std::to_string(titles.size()) + " tapes";
       // The import has to leave a backup of the table it changed, and exactly one, besides the
       // added tapes.
       if (list_backups(folder + "/KESTREL.DAT").size() != 1) return "no backup";
       return "";
     }},
    {"a repair",
     [](const std::string& folder) {
       fs::copy_file(fixture("bad_truncated_mid_record.DAT"), folder + "/KESTREL.DAT");
     },
     [](PowerCutDisk& disk, const std::string& folder) {
       return run_tool(disk, {"repair", "-C", folder}) == 0;
     },
     [](const std::string& folder) -> std::string {
       // Only the kinds of damage this fixture's repair must cure are looked for; other findings
       // of the check do not fail the case.
       for (const tool::Finding& f : tool::check_catalogue(folder).findings)
         if (f.kind == "count" || f.kind == "torn" || f.kind == "no-eof")
           return "check finds " + f.kind;
       if (!fs::exists(folder + "/BACKUP/KESTREL-20261220-100000.TORN"))
         return "the record cut short is not kept";
       // The backup must hold the damaged table byte for byte, so that the repair itself can be
       // undone.
       if (read_bytes(folder + "/BACKUP/KESTREL-20261220-100000.DAT") !=
           read_bytes(fixture("bad_truncated_mid_record.DAT")))
         return "no backup of the table as it was";
       return "";
     }},
    {"a restore",
     [](const std::string& folder) {
       write_bytes(folder + "/KESTREL.DAT", tape_table({"Alpha"}));
       fs::create_directory(folder + "/BACKUP");
       // This is the only backup in the folder, so 1 can mean no other. Its stamp is a day earlier
       // than the clock's, which keeps it apart from the backup the restore makes of the table it
       // replaces.
       write_bytes(folder + "/BACKUP/KESTREL-20261219-090000.DAT",
                   tape_table({"Alpha", "Beta", "Gamma"}));
     },
     [](PowerCutDisk& disk, const std::string& folder) {
       return run_tool(disk, {"restore", "1", "-C", folder}) == 0;
     },
     [](const std::string& folder) -> std::string {
       if (read_bytes(folder + "/KESTREL.DAT") != tape_table({"Alpha", "Beta", "Gamma"}))
         return "the table is not the backup";
       if (read_bytes(folder + "/BACKUP/KESTREL-20261220-100000.DAT") != tape_table({"Alpha"}))
         return "no backup of the table as it was";
       return "";
     }},
    {"a backup", [](const std::string& folder) { write_bytes(folder + "/T.DAT", "the table"); },
     back_up,
     [](const std::string& folder) -> std::string {
       const std::string path = folder + "/BACKUP/T-20261220-100000.DAT";
       return fs::exists(path) && read_bytes(path) == "the table" ? "" : "the backup is lost";
     }},
    {"a backup copied where no second name is allowed",
     [](const std::string& folder) { write_bytes(folder + "/T.DAT", std::string(3000, 'x')); },
     back_up,
     [](const std::string& folder) -> std::string {
       const std::string path = folder + "/BACKUP/T-20261220-100000.DAT";
       if (!fs::exists(path) || read_bytes(path) != std::string(3000, 'x'))
         return "the copy is lost or not whole";
       return "";
     },
     true},
    {"a PDF document",
     [](const std::string& folder) {
       write_bytes(folder + "/KESTREL.DAT", tape_table({"Alpha", "Beta"}));
       fs::copy_file(fixture("COLOUR.SET"), folder + "/COLOUR.SET");
       fs::copy_file(std::string(SPOOL_SOURCE_DIR) + "/data/KESLIST.FRM", folder + "/KESLIST.FRM");
       // For a PDF the printer setting names a folder, and the document in it is named from the
       // moment and the listing.
       fs::create_directory(folder + "/out");
     },
     [](PowerCutDisk& disk, const std::string& folder) {
       return print_catalogue(disk, folder, "pdf", "out");
     },
     [](const std::string& folder) -> std::string {
       const std::string path = folder + "/out/20261220-100000-catalogue.pdf";
       if (!fs::exists(path)) return "no document";
       const std::string bytes = read_bytes(path);
       // A PDF starts with %PDF and has %%EOF at its end, so finding both shows that neither the
       // head nor the tail was lost.
       if (bytes.rfind("%PDF", 0) != 0 || bytes.find("%%EOF") == std::string::npos)
         return "the document is not whole";
       return "";
     }},
    {"the printer file",
     [](const std::string& folder) {
       write_bytes(folder + "/KESTREL.DAT", tape_table({"Alpha", "Beta"}));
       fs::copy_file(fixture("COLOUR.SET"), folder + "/COLOUR.SET");
       fs::copy_file(std::string(SPOOL_SOURCE_DIR) + "/data/KESLIST.FRM", folder + "/KESLIST.FRM");
     },
     [](PowerCutDisk& disk, const std::string& folder) {
       return print_catalogue(disk, folder, "cp437", "PRINTER.TXT");
     },
     [](const std::string& folder) -> std::string {
       const std::string path = folder + "/PRINTER.TXT";
       if (!fs::exists(path)) return "no printer file";
       const std::string bytes = read_bytes(path);
       // Beta is the second tape, so a job that lost its later part would show Alpha alone.
       if (bytes.find("Alpha") == std::string::npos || bytes.find("Beta") == std::string::npos)
         return "the printed job is not whole";
       return "";
     }},
};

}  // namespace

TEST(PowerCut, TheWorkOfEveryWriterThatPromisesItStaysAfterACutJustAfterIt) {
  for (const Work& w : works) {
    SCOPED_TRACE(w.what);
    // Each piece of work gets a fresh outer folder, with the catalogue one level inside it so that
    // helper files can lie next to it.
    TempDir outer;
    const std::string folder = outer.file("catalogue");
    fs::create_directory(folder);
    w.before(folder);
    std::unique_ptr<PowerCutDisk> disk =
        w.no_links ? std::make_unique<NoLinksDisk>() : std::make_unique<PowerCutDisk>();
    // The order matters: the starting files are written before the disk begins to watch, and the
    // work comes after, so only the work's own writes are at stake.
    disk->watch(folder);
    ASSERT_TRUE(w.run(*disk, folder));
    // If the result is not there even without a cut, the outcomes below would blame the wrong
    // thing, so the test stops here.
    ASSERT_EQ(w.after(folder), "") << "before the cut";
    // Each state the disk may be left in is judged by the same check, and EXPECT lets the loop go
    // on so that all failing outcomes are listed.
    for (size_t outcome = 0; outcome < disk->outcomes(); ++outcome) {
      disk->leave(outcome);
      EXPECT_EQ(w.after(folder), "") << "outcome " << outcome;
    }
  }
}

// A cut at any step of a repair that moves a record cut short aside: the torn bytes are
// always kept, in the table as it was or whole in BACKUP.
TEST(PowerCut, ACutAtAnyStepOfARepairKeepsTheTornBytes) {
  const std::string table = read_bytes(fixture("bad_truncated_mid_record.DAT"));
  const auto little = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(table[at])) |
           static_cast<size_t>(static_cast<unsigned char>(table[at + 1])) << 8;
  };
  const size_t header = little(8), record = little(10);
  std::string torn = table.substr(header + (table.size() - header) / record * record);
  if (!torn.empty() && torn.back() == 0x1A) torn.pop_back();
  ASSERT_FALSE(torn.empty());
  int cuts = 0;
  for (int changes = 0;; ++changes) {
    SCOPED_TRACE("cut at change " + std::to_string(changes));
    TempDir outer;
    const std::string folder = outer.file("catalogue");
    fs::create_directory(folder);
    write_bytes(folder + "/KESTREL.DAT", table);
    PowerCutDisk disk;
    disk.watch(folder);
    disk.cut_after(changes);
    run_tool(disk, {"repair", "-C", folder});
    cuts += disk.cut() ? 1 : 0;
    const std::string kept = folder + "/BACKUP/KESTREL-20261220-100000.TORN";
    for (size_t outcome = 0; outcome < disk.outcomes(); ++outcome) {
      disk.leave(outcome);
      EXPECT_TRUE(read_bytes(folder + "/KESTREL.DAT") == table ||
                  (fs::exists(kept) && read_bytes(kept) == torn))
          << "outcome " << outcome << ": the torn bytes are lost";
    }
    if (!disk.cut()) break;
  }
  EXPECT_GT(cuts, 3);  // the side file, the backup and the table at least
}

// A cut at any step of a PDF print job: a document under its final name is whole.
TEST(PowerCut, ACutAtAnyStepOfAPdfJobLeavesOnlyWholeDocumentsUnderTheirNames) {
  const auto prepare = [](const std::string& folder) {
    write_bytes(folder + "/KESTREL.DAT", tape_table({"Alpha", "Beta", "Gamma"}));
    fs::copy_file(fixture("COLOUR.SET"), folder + "/COLOUR.SET");
    fs::copy_file(std::string(SPOOL_SOURCE_DIR) + "/data/KESLIST.FRM", folder + "/KESLIST.FRM");
    fs::create_directory(folder + "/out");
  };
  // The document without the moment it was made.
  const auto undated = [](const std::string& pdf) {
    return std::regex_replace(pdf, std::regex(R"(\(D:[^)]*\))"), "(D:)");
  };
  std::string whole;
  {
    TempDir outer;
    prepare(outer.path());
    PowerCutDisk disk;
    ASSERT_TRUE(print_catalogue(disk, outer.path(), "pdf", "out"));
    whole = undated(read_bytes(outer.file("out/20261220-100000-catalogue.pdf")));
  }
  int cuts = 0;
  for (int changes = 0;; ++changes) {
    SCOPED_TRACE("cut at change " + std::to_string(changes));
    TempDir outer;
    const std::string folder = outer.file("catalogue");
    fs::create_directory(folder);
    prepare(folder);
    PowerCutDisk disk;
    disk.watch(folder);
    disk.cut_after(changes);
    const bool done = print_catalogue(disk, folder, "pdf", "out") && !disk.cut();
    cuts += disk.cut() ? 1 : 0;
    for (size_t outcome = 0; outcome < disk.outcomes(); ++outcome) {
      disk.leave(outcome);
      size_t documents = 0;
      for (const auto& entry : fs::directory_iterator(folder + "/out")) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.') continue;
        ++documents;
        EXPECT_EQ(name, "20261220-100000-catalogue.pdf") << "outcome " << outcome;
        EXPECT_TRUE(undated(read_bytes(entry.path().string())) == whole)
            << "outcome " << outcome << ": " << name << " is not whole";
      }
      EXPECT_TRUE(!done || documents == 1) << "outcome " << outcome << ": the document is lost";
    }
    if (!disk.cut()) break;
  }
  EXPECT_GT(cuts, 2);  // the hidden document's writes, its sync and its rename at least
}
