// repair: mends what check finds that can be mended without guessing, after keeping the
// table as it stood in BACKUP: the header's count made to match the whole records, a
// record cut short moved to a side file beside the backups, the end-of-file byte, deletion
// flags the program reads as live written as blanks, stale or damaged index files removed;
// blank records only with --drop-blank. Prints each change; what it leaves, it names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/basics.h"
#include "layout/tape_layout.h"
#include "services/table/backup.h"
#include "services/table/dbf_file.h"
#include "tool/commands.h"
#include "tool/output_file.h"
#include "tool/table_check.h"
#include "tool/table_replacement.h"
#include "tool/tool.h"

namespace tool {
namespace {

constexpr char kEndOfFile = 0x1A;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in && !in.eof()) throw ToolError(kBadUsage, path + ": cannot be read");
  return bytes.str();
}

// Writes the bytes of a record cut short to a new file in BACKUP, named by the clock.
std::string keep_torn(const std::string& table, std::string_view bytes, const Dos& dos) {
  const std::string folder = backup_folder(table);
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
    throw ToolError(kBadUsage, folder + ": " + std::strerror(errno));
  std::string name = backup_name("KESTREL.TORN", dos.now());
  for (int serial = 2;; ++serial) {
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST && serial < 100) {
      name = backup_name("KESTREL.TORN", dos.now(), serial);
      continue;
    }
    if (fd < 0) throw ToolError(kBadUsage, path + ": " + std::strerror(errno));
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                    ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) {
      ::unlink(path.c_str());
      throw ToolError(kBadUsage, path + ": " + std::strerror(err));
    }
    return path;
  }
}

void run_repair(const Place& place, bool drop_blank) {
  const Dos dos = place_settings(place);
  const std::string folder = place_folder(place, dos);
  CatalogueCheck check = check_catalogue(folder);
  Output out;
  if (!check.table_readable) {
    for (const Finding& f : check.findings)
      out.print("%s, %s: %s\n", f.file.c_str(), f.where.c_str(), f.what.c_str());
    throw ToolError(kBadUsage, "the tape table cannot be read at all: nothing changed");
  }
  LockedTable locked(check.table.path);
  // Read again under the lock: the program may have written in between.
  check = check_catalogue(folder);
  if (!check.table_readable)
    throw ToolError(kBadUsage, "the tape table cannot be read: nothing changed");
  const TableScan& scan = check.table;
  const std::string data = read_all(scan.path);
  const uint64_t length = scan.layout.record_length;
  std::vector<std::string> changes;

  std::string records;
  uint64_t kept = 0;
  size_t blank_at = 0, flag_at = 0, flags_mended = 0, dropped = 0;
  for (uint64_t n = 1; n <= scan.whole; ++n) {
    std::string record = data.substr(scan.layout.header_length + (n - 1) * length, length);
    const long number = static_cast<long>(n);
    while (blank_at < scan.blank.size() && scan.blank[blank_at] < number) ++blank_at;
    while (flag_at < scan.odd_flags.size() && scan.odd_flags[flag_at] < number) ++flag_at;
    if (drop_blank && blank_at < scan.blank.size() && scan.blank[blank_at] == number) {
      ++dropped;
      continue;
    }
    if (flag_at < scan.odd_flags.size() && scan.odd_flags[flag_at] == number) {
      record[0] = ' ';
      ++flags_mended;
    }
    records += record;
    ++kept;
  }
  if (scan.layout.count != scan.whole)
    changes.push_back("the header's count " + std::to_string(scan.layout.count) + " made the " +
                      std::to_string(scan.whole) + " whole records the file holds");
  std::string torn;
  if (!scan.end_mark && !scan.tail.empty())
    torn = scan.tail.substr(0, scan.tail.size() - (scan.tail.back() == kEndOfFile ? 1 : 0));
  if (scan.tail.empty() || scan.tail.back() != kEndOfFile)
    changes.push_back("the end-of-file byte written after the last record");
  if (flags_mended)
    changes.push_back(std::to_string(flags_mended) +
                      " deletion flags that were neither blank nor \"*\" written as blanks");
  if (dropped) changes.push_back(std::to_string(dropped) + " blank records removed");

  if (!changes.empty() || !torn.empty()) {
    if (!torn.empty())
      changes.push_back(std::to_string(torn.size()) + " bytes of a record cut short moved to " +
                        keep_torn(scan.path, torn, dos));
    std::string header = scan.layout.header;
    put_little(header, 4, 4, static_cast<uint32_t>(kept));
    const Clock today = dos.now();
    put_dbf_date(header, {today.year, today.month, today.day});
    const std::string backup = locked.replace(header + records + kEndOfFile, dos);
    if (!backup.empty()) out.print("the table as it was kept as %s\n", backup.c_str());
  }
  // The index files wanting, now against the table as it stands.
  for (const std::string& index : check_catalogue(folder).bad_indexes) {
    if (::unlink(index.c_str()) != 0)
      throw ToolError(kBadUsage, index + ": " + std::strerror(errno));
    changes.push_back("removed " + index + " (the program builds it again)");
  }
  for (const std::string& change : changes) out.print("%s\n", change.c_str());
  if (changes.empty()) out.print("nothing to mend\n");
  // What is left is for the user to judge.
  for (const Finding& f : check_catalogue(folder).findings)
    if (!f.info && (f.kind != "blank" || !drop_blank))
      out.print("left as it is: %s, %s: %s\n", f.file.c_str(), f.where.c_str(), f.what.c_str());
  out.finish();
}

}  // namespace

void add_repair_command(CLI::App& app, Place& place, int& status) {
  auto drop_blank = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand(
      "repair", "mend what check finds that can be mended without guessing, after a backup");
  add_place_options(*command, place);
  command->add_flag("--drop-blank", *drop_blank,
                    "also remove blank records (such as an Add left with Esc leaves)");
  command->callback([&place, &status, drop_blank] {
    run_repair(place, *drop_blank);
    status = kDone;
  });
}

}  // namespace tool
