/*
 * Each job is a script fed to the sqlite3 shell, whose printed timings are read back from its
 * output. The constructor builds base.db once; run() works on a copy, so its index and its
 * deletion never reach the imported rows. run() tells the timings apart only by their position, so
 * the order of statements in its script is part of the result. A shell that fails ends in an
 * exception carrying its output.
 */
#include "sqlite_peer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "layout/tape_layout.h"

namespace bench {
namespace {

// A text as a quoted SQL literal, padded to the width of the stored fields.
std::string literal(std::string_view text) {
  // SQLite's = on text counts trailing blanks, so an unpadded value would not equal a stored field
  // of full width.
  std::string padded(text.substr(0, tapes::text_width));
  padded.resize(tapes::text_width, ' ');
  std::string out = "'";
  for (char c : padded) {
    // A quote is doubled after the padding, so the width counts the characters of the value and
    // not the escapes.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string lower(std::string_view name) {
  std::string out(name);
  // The cast matters: tolower is undefined for a negative char other than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Runs the shell on `database` with `script` on its input; its output, or throws.
std::string shell(const std::string& folder, const std::string& database,
                  const std::string& script) {
  const std::string script_path = folder + "/bench.sql";
  std::ofstream(script_path, std::ios::binary) << script;
  // Errors join the normal output, so the exception below can quote them.
  const std::string command = "sqlite3 -batch '" + database + "' < '" + script_path + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot start sqlite3");
  std::string output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  std::filesystem::remove(script_path);
  if (status != 0) throw std::runtime_error("sqlite3 failed: " + output);
  return output;
}

// The "Run Time: real X" of each statement, in order.
std::vector<double> run_times(const std::string& output) {
  std::vector<double> times;
  const std::string mark = "Run Time: real ";
  // atof stops at the first character that is no part of a number: "Run Time: real 0.012 user
  // 0.010" gives 0.012.
  for (size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1))
    times.push_back(std::atof(output.c_str() + at + mark.size()));
  return times;
}

// Flushes a freshly written database, so that its write-back does not fall into the timed
// statements. A file that cannot be opened is passed over.
void sync_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

bool sqlite_available() { return std::system("sqlite3 -version >/dev/null 2>&1") == 0; }

SqlitePeer::SqlitePeer(const std::string& folder, const std::string& csv) : folder_(folder) {
  // A base.db left from before would already hold a table tapes, and CREATE TABLE would fail.
  std::filesystem::remove(folder_ + "/base.db");
  std::string columns = "tnum INTEGER, title TEXT, star TEXT";
  // The columns must follow the order of the CSV, because .import fills an existing table by
  // position.
  for (std::string_view song : tapes::songs) columns += ", " + lower(song) + " TEXT";
  shell(folder_, folder_ + "/base.db",
        "CREATE TABLE tapes(" + columns + ");\n.import --csv '" + csv + "' tapes\n");
  sync_file(folder_ + "/base.db");
}

SqlitePeer::~SqlitePeer() {
  std::error_code ec;
  std::filesystem::remove(folder_ + "/base.db", ec);
  std::filesystem::remove(folder_ + "/work.db", ec);
}

SqliteTimes SqlitePeer::run(std::string_view missing_song, std::string_view delete_title) {
  const std::string work = folder_ + "/work.db";
  std::filesystem::copy_file(folder_ + "/base.db", work,
                             std::filesystem::copy_options::overwrite_existing);
  sync_file(work);
  std::string script = ".timer on\nCREATE INDEX tapes_title ON tapes(title);\n";
  for (std::string_view song : tapes::songs)
    script += "SELECT rowid FROM tapes NOT INDEXED WHERE " + lower(song) + " = " +
              literal(missing_song) + " ORDER BY title, rowid LIMIT 1;\n";
  script += "DELETE FROM tapes WHERE title = " + literal(delete_title) + ";\nVACUUM;\n";
  const std::vector<double> t = run_times(shell(folder_, work, script));
  // One CREATE INDEX, twenty SELECTs, the DELETE and the VACUUM make 23 timings, t[0] to t[22].
  // Any other count would shift the positions read below.
  if (t.size() != 23) throw std::runtime_error("sqlite3 gave no timings");
  SqliteTimes times;
  times.create_index = t[0];
  for (size_t i = 1; i <= 20; ++i) times.song_queries += t[i];
  times.delete_vacuum = t[21] + t[22];
  return times;
}

}  // namespace bench
