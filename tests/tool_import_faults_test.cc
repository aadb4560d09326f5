// An import whose disk fails at a step of its write: a write of the records while the rows
// are still being checked (on the thread that writes them), the last of those writes, a
// sync, the new table's naming or its rename. Each is said (the command fails) and the
// folder is as it was: the table's bytes, no backup kept, nothing left beside the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "table_support.h"
#include "tool_in_process.h"

namespace {

using table_testing::FaultyFileSystem;
using table_testing::fixture;
using table_testing::read_bytes;
using table_testing::TempDir;
using table_testing::write_bytes;

// Every file of a folder and its bytes, sub-folders included.
std::map<std::string, std::string> contents(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    out[e.path().string()] = e.is_regular_file() ? read_bytes(e.path().string()) : "(folder)";
  return out;
}

TEST(ImportFaults, EachFailedStepLeavesTheFolderAsItWas) {
  TempDir dir;
  const std::string folder = dir.file("cat");
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(fixture("tapes8_pydbf.DAT"), folder + "/KESTREL.DAT");
  // Some four megabytes of records: written a megabyte at a time while rows are checked.
  std::string csv = "TNUM,TITLE\n";
  for (int n = 1; n <= 6000; ++n)
    csv += std::to_string(1000 + n) + ",Tape " + std::to_string(n) + "\n";
  write_bytes(dir.file("add.csv"), csv);
  const auto before = contents(folder);

  const struct {
    FaultyFileSystem::Kind kind;
    int nth;
    const char* what;
  } cases[] = {
      {FaultyFileSystem::write_call, 1, "the first megabyte, while rows are checked"},
      {FaultyFileSystem::write_call, 4, "the last records"},
      {FaultyFileSystem::write_call, 5, "the header"},
      {FaultyFileSystem::sync_call, 1, "the first sync"},
      {FaultyFileSystem::sync_call, 2, "the second sync"},
      {FaultyFileSystem::link_call, 3, "the new table's naming"},
      {FaultyFileSystem::rename_call, 1, "the rename"},
  };
  for (const auto& k : cases) {
    FaultyFileSystem disk;
    disk.fail(k.kind, k.nth);
    const int status = table_testing::run_tool_in_process(
        disk, {"import", "-C", folder, "--yes", dir.file("add.csv")});
    EXPECT_TRUE(disk.fired()) << k.what;
    EXPECT_NE(status, 0) << k.what;
    EXPECT_EQ(contents(folder), before) << k.what;
  }
  // The same import on a sound disk adds every row.
  FaultyFileSystem disk;
  EXPECT_EQ(table_testing::run_tool_in_process(
                disk, {"import", "-C", folder, "--yes", dir.file("add.csv")}),
            0);
  EXPECT_EQ(read_bytes(folder + "/KESTREL.DAT").size(),
            read_bytes(fixture("tapes8_pydbf.DAT")).size() + 6000 * 665);
}

}  // namespace
