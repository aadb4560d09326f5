// spool_generate: writes a benchmark catalogue folder.
//
//   spool_generate TAPES FOLDER [--seed N] [--no-blanks] [--no-csv]
//
// FOLDER gets KESTREL.DAT with TAPES records (1,000 to 1,000,000), COLOUR.SET and, unless
// --no-csv, tapes.csv with the same rows for the sqlite3 shell.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "catalogue.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: spool_generate TAPES FOLDER [--seed N] [--no-blanks] [--no-csv]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  bench::CatalogueOptions options;
  options.tapes = std::atol(argv[1]);
  const std::string folder = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seed" && i + 1 < argc) {
      options.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--no-blanks") {
      options.blanks = false;
    } else if (arg == "--no-csv") {
      options.csv = false;
    } else {
      return usage();
    }
  }
  if (options.tapes < 1000 || options.tapes > 1000000) {
    std::fprintf(stderr, "spool_generate: TAPES must lie between 1000 and 1000000\n");
    return 2;
  }
  try {
    const bench::CatalogueFacts facts = bench::write_catalogue(folder, SPOOL_DATA_DIR, options);
    std::printf("%s: %ld records (%ld blank, %ld marked deleted), %llu bytes\n", folder.c_str(),
                facts.records, facts.blank, facts.deleted,
                static_cast<unsigned long long>(facts.table_bytes));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "spool_generate: %s\n", e.what());
    return 1;
  }
  return 0;
}
