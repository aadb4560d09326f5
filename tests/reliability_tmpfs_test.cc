// A real full disk: the program (spool_headless) runs on a small tmpfs of its own, in a
// mount namespace of its own (unshare -m; skipped where the machine refuses it). Once the
// program has started, a filler takes all the room but a few pages; then an append, a
// pack, an index build or a printout meets the full disk. Whatever the room left, either
// the statement works, or the failure report says "DOS error 39" and the table is exactly
// as it was before that statement. (An edit in place needs no new room, so a full disk
// cannot fail it; reliability_faults_test.cc fails it on purpose.)
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "scenario.h"
#include "table_support.h"

namespace {

namespace fs = std::filesystem;
using table_testing::read_bytes;
using table_testing::TempDir;
using table_testing::write_bytes;

bool small_disks_allowed() {
  static const bool allowed =
      std::system(
          "d=$(mktemp -d) && unshare -m mount -t tmpfs -o size=64k tmpfs \"$d\" "
          ">/dev/null 2>&1; r=$?; rmdir \"$d\"; exit $r") == 0;
  return allowed;
}

constexpr size_t kHeader = 32 + 23 * 32 + 1, kRecord = 1 + 4 + 22 * 30;

// Five tapes: the file ends one byte short of a page, so the next record needs a new one.
std::vector<Tape> catalogue() {
  return {tape(1, "Blue Sky"), tape(2, "Red Rose"), tape(3, "Blue Sky"), tape(4, "Fun Tunes"),
          tape(5, "Sweet Demo")};
}

struct Outcome {
  std::string report;  // row 0 of the first failure report, "" when none came
  std::string table;   // the table's bytes afterwards
  bool exists(const std::string& name) const { return fs::exists(out + "/" + name); }
  std::string out;
};

// Runs `keys` on a tmpfs holding the catalogue; once the program asks for its second key
// the disk is filled up to `free_pages` pages. `settings` are more of the program's, in
// the shell's words ("SPOOL_PRINTER_TYPE=pdf").
Outcome run_on_small_disk(const TempDir& dir, const std::string& keys, int free_pages,
                          const std::string& settings = "") {
  Scenario files(catalogue());  // writes KESTREL.DAT and COLOUR.SET into its own folder
  const std::string out = dir.file("out" + std::to_string(free_pages)), disk = dir.file("disk");
  fs::create_directories(out);
  fs::create_directories(disk);
  write_bytes(dir.file("script.txt"),
              "67 mark:" + disk + "/ready wait:" + disk + "/filled " + keys);
  write_bytes(
      dir.file("run.sh"),
      "set -u\n"
      "mount -t tmpfs -o size=256k tmpfs \"$DISK\" || exit 90\n"
      "cp \"$SRC\"/KESTREL.DAT \"$SRC\"/COLOUR.SET \"$DISK\"/\n"
      "cd \"$DISK\"\n"
      "SPOOL_PAUSE_US=0 SPOOL_CLOCK='2026-12-20 10:00:00' SPOOL_PRINTER=\"$DISK/PRINTER.TXT\" " +
          settings +
          " \"$DRIVER\" --screens \"$OUT/screens.txt\" \"$SCRIPT\" > \"$OUT/driver.out\" 2>&1 &\n"
          "pid=$!\n"
          "while [ ! -e ready ] && kill -0 $pid 2>/dev/null; do sleep 0.01; done\n"
          "dd if=/dev/zero of=filler bs=4096 2>/dev/null\n"
          "truncate -s -$((FREE * 4096)) filler\n"
          "touch filled\n"
          "wait $pid\n"
          "rm -f filler ready filled\n"
          "cp -a \"$DISK\"/. \"$OUT\"/\n");
  const std::string command = "DISK='" + disk + "' SRC='" + files.dir + "' OUT='" + out +
                              "' DRIVER='" SPOOL_HEADLESS_PATH "' SCRIPT='" +
                              dir.file("script.txt") + "' FREE=" + std::to_string(free_pages) +
                              " unshare -m sh " + dir.file("run.sh");
  EXPECT_EQ(std::system(command.c_str()), 0) << read_bytes(out + "/driver.out");
  Outcome o;
  o.out = out;
  o.table = read_bytes(out + "/KESTREL.DAT");
  const std::string screens = read_bytes(out + "/screens.txt");
  const size_t at = screens.find("DOS error");
  if (at != std::string::npos) {
    const size_t start = screens.rfind('\n', at) + 1;
    o.report = screens.substr(start, screens.find('\n', at) - start);
  }
  return o;
}

// The records, the header's count included, without the date bytes.
std::string records(const std::string& table) {
  return table.size() < 8 ? table : table.substr(4, 4) + table.substr(8);
}

}  // namespace

TEST(SmallDisk, EveryStatementEitherWorksOrIsReportedWithTheTableAsBefore) {
  if (!small_disks_allowed()) GTEST_SKIP() << "this machine refuses a tmpfs in a namespace";
  const std::string before = Scenario(catalogue()).file("KESTREL.DAT");
  ASSERT_EQ(before.size() % 4096, 4095u);
  const struct Case {
    const char* what;
    const char* keys;
    // Checks the outcome; `report` names the file that failed ("" when none did).
    std::function<void(const Outcome&, const std::string& failed_file)> check;
  } cases[] = {
      {"append", "49 52 50 13 78 111 116 32 76 111 115 116 13 3 78 48",
       [&](const Outcome& o, const std::string& failed) {
         if (failed == "KESTREL.DAT") {
           EXPECT_EQ(records(o.table), records(before));
         } else {
           ASSERT_EQ(o.table.size(), before.size() + kRecord);
           EXPECT_EQ(o.table.substr(kHeader, 5 * kRecord), before.substr(kHeader, 5 * kRecord));
           EXPECT_EQ(o.table.substr(kHeader + 5 * kRecord, 13), "   42Not Lost");
         }
       }},
      {"pack", "51 66 108 117 101 32 83 107 121 13 3 89 48",
       [&](const Outcome& o, const std::string& failed) {
         if (failed == "KESTREL.DAT") {
           EXPECT_EQ(records(o.table), records(before));
         } else {
           ASSERT_EQ(o.table.size(), before.size() - 2 * kRecord);
           EXPECT_EQ(o.table.substr(kHeader, kRecord), before.substr(kHeader + kRecord, kRecord));
         }
       }},
      {"index build", "53 49 48",
       [&](const Outcome& o, const std::string& failed) {
         EXPECT_EQ(records(o.table), records(before));
         EXPECT_EQ(o.exists("CUSTOM.NTX"), failed.empty());
         EXPECT_EQ(table_testing::replacement_files(o.out), std::vector<std::string>{});
       }},
      {"printing", "52 13 50 48",
       [&](const Outcome& o, const std::string&) { EXPECT_EQ(records(o.table), records(before)); }},
  };
  for (const Case& c : cases) {
    int failures = 0;
    for (int free_pages = 0; free_pages <= 3; ++free_pages) {
      TempDir dir;
      const Outcome o = run_on_small_disk(dir, c.keys, free_pages);
      std::string failed;
      for (const char* name : {"KESTREL.DAT", "KESTREL.NTX", "CUSTOM.NTX", "PRINTER.TXT"})
        if (o.report.find(name) != std::string::npos) failed = name;
      SCOPED_TRACE(std::string(c.what) + " with " + std::to_string(free_pages) +
                   " pages free: " + (o.report.empty() ? "no report" : o.report));
      if (!o.report.empty()) {
        ++failures;
        EXPECT_NE(o.report.find("DOS error 39"), std::string::npos);
        EXPECT_FALSE(failed.empty());
      }
      c.check(o, failed);
      EXPECT_EQ(table_testing::replacement_files(o.out), std::vector<std::string>{});
    }
    EXPECT_GE(failures, 1) << c.what << ": the full disk was never met";
  }
}

// The pdf printer's document on the full disk: reported, and nothing left of it in the
// folder; or, where it fits, whole.
TEST(SmallDisk, APdfDocumentIsWholeOrReportedAndGone) {
  if (!small_disks_allowed()) GTEST_SKIP() << "this machine refuses a tmpfs in a namespace";
  int failures = 0;
  for (int free_pages = 0; free_pages <= 6; ++free_pages) {
    TempDir dir;
    const Outcome o = run_on_small_disk(dir, "52 13 52 13 13 48", free_pages,
                                        "SPOOL_PRINTER_TYPE=pdf SPOOL_PRINTER=\"$DISK\"");
    SCOPED_TRACE(std::to_string(free_pages) + " pages free: " + o.report);
    std::vector<std::string> documents;
    for (const auto& entry : fs::directory_iterator(o.out))
      if (entry.path().filename().string().find(".pdf") != std::string::npos)
        documents.push_back(entry.path().filename().string());
    // The labels' temporary index may meet the full disk first.
    if (o.report.find("TEMP.NTX") != std::string::npos) continue;
    if (!o.report.empty()) {
      ++failures;
      EXPECT_NE(o.report.find("DOS error 39"), std::string::npos);
      EXPECT_NE(o.report.find("case-labels.pdf"), std::string::npos);
      EXPECT_EQ(documents, std::vector<std::string>{});
    } else {
      ASSERT_EQ(documents, std::vector<std::string>{"20261220-100000-case-labels.pdf"});
      EXPECT_EQ(std::system(("pdfinfo '" + o.out + "/" + documents[0] + "' >/dev/null").c_str()),
                0);
    }
  }
  EXPECT_GE(failures, 1) << "the document never met the full disk";
}
