// The sqlite3 command-line shell on the same rows: the catalogue's CSV imported once into
// a database of its own, then, on a fresh copy of it each run, the same work timed by the
// shell's own timer: CREATE INDEX on the title, the twenty song queries of a search that
// finds nothing, and the DELETE of one title followed by VACUUM.
//
// The rows hold the fields as the table stores them (30 characters, blanks included). The
// song queries ask for the first row in title order whose song k equals the song; they
// scan the table (NOT INDEXED), which is sqlite3's faster way here: walking the title
// index instead takes several times as long.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bench {

struct SqliteTimes {
  double create_index = 0;
  double song_queries = 0;  // the twenty together
  double delete_vacuum = 0;
};

// Whether the sqlite3 shell can be run.
bool sqlite_available();

class SqlitePeer {
 public:
  // Imports `csv` (rows as bench::write_catalogue writes them) into `folder`/base.db.
  // Throws std::runtime_error when the shell fails.
  SqlitePeer(const std::string& folder, const std::string& csv);
  ~SqlitePeer();
  SqlitePeer(const SqlitePeer&) = delete;
  SqlitePeer& operator=(const SqlitePeer&) = delete;

  // One run on a fresh copy of the imported database.
  SqliteTimes run(std::string_view missing_song, std::string_view delete_title);

 private:
  std::string folder_;
};

}  // namespace bench
