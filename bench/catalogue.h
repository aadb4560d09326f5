// The benchmark's catalogues: a tape table of any size written from a fixed seed, with the
// same rows as CSV for the sqlite3 shell, and the few rows every catalogue is sure to hold
// so that the benchmark knows what to type and what it must see.
//
// Every catalogue holds, besides its ordinary tapes (titles, artists and songs drawn with
// repeats, some with code page 437 letters, ten songs a side at most):
//   - `lookup_title` on 3 tapes and `delete_title` on 3 tapes, all numbered above 0;
//   - `few_song` at 5 song positions (side one 2, 5, 9 and side two 3, 8) on 5 tapes, and
//     on 3 more tapes at three of those positions; all 8 are numbered above 0;
//   - no tape anywhere with `missing_song`;
//   - with `blanks`, a few blank records (number 0, every field blank) and a few records
//     marked deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

inline constexpr std::string_view lookup_title = "Lantern Lights At Dawn";
inline constexpr std::string_view delete_title = "Farewell To The Quarry";
inline constexpr std::string_view few_song = "Lantern Over Marrow Bay";
inline constexpr std::string_view missing_song = "No Such Song Was Ever Sung";
inline constexpr int lookup_tapes = 3;
inline constexpr int delete_tapes = 3;
inline constexpr int few_song_positions = 5;  // forms Find Tune shows for `few_song`

struct CatalogueOptions {
  long tapes = 1000;  // records in the table, blank and deleted ones included
  uint64_t seed = 1984;
  bool blanks = true;
  bool csv = true;  // also tapes.csv, one row a record, texts as stored, for sqlite3
};

struct CatalogueFacts {
  long records = 0;
  long blank = 0;
  long deleted = 0;
  uint64_t table_bytes = 0;
};

// Writes KESTREL.DAT (and tapes.csv) into `folder`, and copies COLOUR.SET from
// `data_folder`. Throws std::runtime_error when a file cannot be written.
CatalogueFacts write_catalogue(const std::string& folder, const std::string& data_folder,
                               const CatalogueOptions& options);

}  // namespace bench
