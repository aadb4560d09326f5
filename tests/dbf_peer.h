// Other .DBF software as a second opinion: Debian's python3-dbfread, run through Debian's
// own interpreter; shapelib's commands; npm's dbffile, pinned in tests/peers/node. Tests
// skip themselves when their peer is not installed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "table_support.h"

namespace table_testing {

inline bool have_dbfread() {
  return std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0;
}

// Runs a command (made by the tests: no shell characters from outside); returns what it
// printed, with "exit N" appended when it failed.
inline std::string run_command(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  if (status != 0) out += "exit " + std::to_string(status);
  return out;
}

// A command by which another program packs the table `file` (in the current folder) in
// place, taking no lock: its header then counts one record and the file ends after it.
inline std::string pack_in_place_command(const std::string& file) {
  return "/usr/bin/python3 -c \"import os; n = '" + file +
         "'; b = bytearray(open(n, 'rb').read());"
         " h = b[8] + 256 * b[9]; r = b[10] + 256 * b[11]; b[4:8] = (1).to_bytes(4, 'little');"
         " open(n, 'r+b').write(b[:h + r] + b'\\x1a'); os.truncate(n, h + r + 1)\"";
}

// The verdict of the fixtures' checker on a table: "" when it finds no departure from
// the dBASE III layout (and python3-dbfread agrees), else what it printed.
inline std::string dbfcheck_problems(const std::string& path) {
  const std::string out = run_command("/usr/bin/python3 " + std::string(SPOOL_FIXTURES_DIR) +
                                      "/dbfcheck.py --header-only '" + path + "'");
  if (out.find("\"problems\": []") != std::string::npos &&
      out.find("\"dbfread\": \"agrees\"") != std::string::npos &&
      out.find("exit") == std::string::npos)
    return "";
  return out;
}

// Runs a Python script with one argument (a path made by the tests: no shell characters);
// returns what it printed, with "exit N" appended when it failed.
inline std::string run_python(const std::string& folder, const std::string& script,
                              const std::string& arg) {
  const std::string file = folder + "/peer.py";
  write_bytes(file, script);
  const std::string out = run_command("/usr/bin/python3 " + file + " '" + arg + "'");
  std::remove(file.c_str());
  return out;
}

// One line per record as dbfread gives them: the live records in file order, then the
// marked ones; each a JSON list of the deleted flag and the values in field order.
// Text is decoded by the table's language byte.
inline std::string dbfread_dump(const std::string& folder, const std::string& path) {
  return run_python(folder, R"(import sys, json
from dbfread import DBF
t = DBF(sys.argv[1], char_decode_errors='strict')
for deleted, records in ((False, t), (True, t.deleted)):
    for r in records:
        print(json.dumps([deleted] + list(r.values()), ensure_ascii=False, default=str))
)",
                    path);
}

inline bool have_shapelib() {
  return std::system(
             "command -v dbfcreate >/dev/null 2>&1 && command -v dbfadd >/dev/null 2>&1 "
             "&& command -v dbfdump >/dev/null 2>&1") == 0;
}

// npm's dbffile as tools/install-needs.sh installs it.
inline std::string dbffile_module() {
  return std::string(SPOOL_FIXTURES_DIR) + "/../../peers/node/node_modules/dbffile";
}

inline bool have_dbffile() {
  return std::system(
             ("command -v node >/dev/null 2>&1 && test -f '" + dbffile_module() + "/package.json'")
                 .c_str()) == 0;
}

// Runs a Node script with one argument (a path made by the tests: no shell characters);
// `DBFFile` is dbffile's class. Returns what it printed, "exit N" appended when it failed.
inline std::string run_dbffile(const std::string& folder, const std::string& script,
                               const std::string& arg) {
  const std::string file = folder + "/peer.js";
  write_bytes(file, "const {DBFFile} = require('" + dbffile_module() + "');\n" +
                        "const arg = process.argv[2];\n(async () => {\n" + script +
                        "\n})().catch(e => { console.error(String(e)); process.exit(1); });\n");
  const std::string out = run_command("TZ=UTC node " + file + " '" + arg + "'");
  std::remove(file.c_str());
  return out;
}

// Appends a tape with dbffile, as a program that takes no lock does; "" or what went wrong.
inline std::string dbffile_append(const std::string& path, int tnum, const std::string& title) {
  const std::string folder = path.substr(0, path.find_last_of('/'));
  return run_dbffile(folder,
                     "const f = await DBFFile.open(arg, {encoding: 'cp437'});\n"
                     "await f.appendRecords([{TNUM: " +
                         std::to_string(tnum) + ", TITLE: '" + title + "'}]);",
                     path);
}

}  // namespace table_testing
