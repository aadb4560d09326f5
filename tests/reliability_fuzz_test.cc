// Every input the fuzzers keep, run through the fuzz targets' own code: the seeds in
// tests/fuzz/corpus/ and every crash found, kept in tests/fuzz/crashes/TARGET/ with the
// fault mended. tests/tools/fuzz.sh runs the fuzzers themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_inputs.h"

namespace {

void run_every_file(const std::string& target, const std::filesystem::path& folder, int& count) {
  if (!std::filesystem::is_directory(folder)) return;
  const FuzzFunction run = fuzz_function(target);
  ASSERT_NE(run, nullptr) << target;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().string());
    run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++count;
  }
}

}  // namespace

TEST(FuzzInputs, EveryKeptInputRunsThroughItsTarget) {
  int count = 0;
  const std::filesystem::path fuzz = SPOOL_FUZZ_DIR;
  for (const char* target : {"table", "index", "report", "colour", "csv"}) {
    run_every_file(target, fuzz / "corpus" / target, count);
    run_every_file(target, fuzz / "crashes" / target, count);
  }
  run_every_file("table", SPOOL_FIXTURES_DIR, count);
  EXPECT_GT(count, 20);
}
