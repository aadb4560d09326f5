// Other .DBF software as a second opinion: Debian's python3-dbfread, run through Debian's
// own interpreter. Tests skip themselves when it is not installed.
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

// npm's dbffile (tests/peers/node, installed by tools/install-needs.sh test).
inline std::string node_peers() {
  return std::string(SPOOL_FIXTURES_DIR) + "/../../peers/node/node_modules";
}
inline bool have_dbffile() {
  return std::system(
             ("NODE_PATH='" + node_peers() + "' node -e 'require(\"dbffile\")' >/dev/null 2>&1")
                 .c_str()) == 0;
}
// Appends a tape with dbffile, as a program that takes no lock does; "" or what went wrong.
inline std::string dbffile_append(const std::string& path, int tnum, const std::string& title) {
  const std::string script =
      "const {DBFFile} = require('dbffile');"
      "(async () => { const f = await DBFFile.open(process.argv[1], {encoding: 'cp437'});"
      "  await f.appendRecords([{TNUM: Number(process.argv[2]), TITLE: process.argv[3]}]);"
      "})().catch(e => { console.error(String(e)); process.exit(1); });";
  const std::string out =
      run_command("NODE_PATH='" + node_peers() + "' node -e \"" + script + "\" '" + path + "' " +
                  std::to_string(tnum) + " '" + title + "'");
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

}  // namespace table_testing
