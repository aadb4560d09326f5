// repair: mends what check finds that can be mended without guessing, after keeping the
// table as it stood in BACKUP: the header's count made to match the whole records, a
// record cut short moved to a side file beside the backups, the end-of-file byte, deletion
// flags the program reads as live written as blanks, stale or damaged index files removed;
// the files writes cut short left removed; blank records only with --drop-blank. Prints each
// change; what it leaves, it names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/basics.h"
#include "layout/tape_layout.h"
#include "services/table/backup.h"
#include "services/table/dbf_file.h"
#include "tool/commands/commands.h"
#include "tool/shared/output_file.h"
#include "tool/shared/record_stream.h"
#include "tool/shared/table_check.h"
#include "tool/shared/table_replacement.h"
#include "tool/shared/tool.h"

namespace tool {
namespace {

constexpr char kEndOfFile = 0x1A;

// Writes the bytes of a record cut short to a new file in BACKUP, named by the clock.
std::string keep_torn(const std::string& table, std::string_view bytes, const Dos& dos) {
  FileSystem& fs = dos.file_system();
  const std::string folder = backup_folder(table);
  if (fs.mkdir(folder) != 0 && errno != EEXIST)
    throw ToolError(kBadUsage, folder + ": " + std::strerror(errno));
  std::string name = backup_name("KESTREL.TORN", dos.now());
  for (int serial = 2;; ++serial) {
    const std::string path = folder + "/" + name;
    const int fd = fs.open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno == EEXIST && serial < 100) {
      name = backup_name("KESTREL.TORN", dos.now(), serial);
      continue;
    }
    if (fd < 0) throw ToolError(kBadUsage, path + ": " + std::strerror(errno));
    int err = write_at(fs, fd, bytes.data(), bytes.size(), 0);
    if (err == 0 && fs.fsync(fd) != 0) err = errno;
    fs.close(fd);
    if (err == 0 && fs.sync_folder(path) != 0) err = errno;
    if (err != 0) {
      fs.unlink(path);
      throw ToolError(kBadUsage, path + ": " + std::strerror(err));
    }
    return path;
  }
}

// The records of the table as they are to stay: flags mended, blank ones left out when
// `drop_blank`. Written to `out` in blocks; counts what it changed.
struct RecordPass {
  uint64_t kept = 0, flags_mended = 0, dropped = 0;
};

bool copy_records(FileSystem& fs, const TableScan& scan, bool drop_blank, FileReplacement& out,
                  std::string header, const Dos& dos, RecordPass& pass, Failure& failure) {
  const int fd = open_plain(fs, scan.path, O_RDONLY, failure, "read");
  if (fd < 0) return false;
  const uint64_t kept = scan.whole - (drop_blank ? scan.blank : 0);
  put_little(header, 4, 4, static_cast<uint32_t>(kept));
  const Clock today = dos.now();
  put_dbf_date(header, {today.year, today.month, today.day});
  bool ok = out.write(header, failure);
  std::string block;
  const int err = for_each_record(fs, fd, scan.layout.header_length, scan.layout.record_length, 1,
                                  scan.whole, [&](uint64_t, std::string_view record) {
                                    const RecordState state = record_state(scan.layout, record);
                                    if (drop_blank && state.blank) {
                                      ++pass.dropped;
                                      return true;
                                    }
                                    block += record;
                                    if (state.odd_flag) {
                                      block[block.size() - record.size()] = ' ';
                                      ++pass.flags_mended;
                                    }
                                    ++pass.kept;
                                    if (block.size() >= (size_t{1} << 20)) {
                                      ok = ok && out.write(block, failure);
                                      block.clear();
                                    }
                                    return ok;
                                  });
  fs.close(fd);
  if (err != 0) {
    failure = host_failure(err, scan.path, "read");
    return false;
  }
  if (ok && pass.kept != kept) {
    failure = Failure{13, scan.path, "changed while it was mended"};
    return false;
  }
  return ok && out.write(block + kEndOfFile, failure);
}

void run_repair(const Place& place, bool drop_blank) {
  const Dos dos = place_settings(place);
  FileSystem& fs = dos.file_system();
  const std::string folder = place_folder(place, dos);
  const std::string printer_folder = pdf_folder(dos);
  CatalogueCheck check = check_catalogue(folder, printer_folder);
  Output out;
  if (!check.table_readable) {
    for (const Finding& f : check.findings)
      out.print("%s, %s: %s\n", f.file.c_str(), f.where.c_str(), f.what.c_str());
    throw ToolError(kBadUsage, "the tape table cannot be read at all: nothing changed");
  }
  LockedTable locked(fs, check.table.path);
  // Read again under the lock: the program may have written in between.
  check = check_catalogue(folder, printer_folder);
  if (!check.table_readable)
    throw ToolError(kBadUsage, "the tape table cannot be read: nothing changed");
  const TableScan& scan = check.table;
  std::vector<std::string> changes;
  const bool flags = scan.odd_flags > 0, drops = drop_blank && scan.blank > 0;
  if (scan.layout.count != scan.whole)
    changes.push_back("the header's count " + std::to_string(scan.layout.count) + " made the " +
                      std::to_string(scan.whole) + " whole records the file holds");
  std::string torn;
  if (!scan.end_mark && !scan.tail.empty())
    torn = scan.tail.substr(0, scan.tail.size() - (scan.tail.back() == kEndOfFile ? 1 : 0));
  if (scan.tail.empty() || scan.tail.back() != kEndOfFile)
    changes.push_back("the end-of-file byte written after the last record");

  if (!changes.empty() || !torn.empty() || flags || drops || !check.bad_indexes.empty() ||
      !check.leftovers.empty())
    out.before_change();
  if (!changes.empty() || !torn.empty() || flags || drops) {
    // What was scanned is what is mended: proven now, and again before the rename.
    locked.proof().check();
    std::string torn_file;
    if (!torn.empty()) {
      torn_file = keep_torn(scan.path, torn, dos);
      changes.push_back(std::to_string(torn.size()) + " bytes of a record cut short moved to " +
                        torn_file);
    }
    RecordPass pass;
    std::string backup;
    try {
      backup = locked.replace(
          [&](FileReplacement& replacement, Failure& failure) {
            return copy_records(fs, scan, drop_blank, replacement, scan.layout.header, dos, pass,
                                failure);
          },
          dos);
    } catch (const ToolError&) {
      // The table stays as it is, and with it the record cut short.
      if (!torn_file.empty()) fs.unlink(torn_file);
      throw;
    }
    if (!backup.empty()) out.print("the table as it was kept as %s\n", backup.c_str());
    if (pass.flags_mended)
      changes.push_back(std::to_string(pass.flags_mended) +
                        " deletion flags that were neither blank nor \"*\" written as blanks");
    if (pass.dropped) changes.push_back(std::to_string(pass.dropped) + " blank records removed");
  }
  // The index files wanting, now against the table as it stands.
  for (const std::string& index : check_catalogue(folder).bad_indexes) {
    if (fs.unlink(index) != 0) throw ToolError(kBadUsage, index + ": " + std::strerror(errno));
    changes.push_back("removed " + index + " (the program builds it again)");
  }
  for (const std::string& where : {folder, printer_folder})
    if (!where.empty())
      for (const std::string& left : remove_leftovers(fs, where))
        changes.push_back("removed " + left + " (left by a write that was cut short)");
  for (const std::string& change : changes) out.print("%s\n", change.c_str());
  if (changes.empty()) out.print("nothing to mend\n");
  // What is left is for the user to judge.
  for (const Finding& f : check_catalogue(folder, printer_folder).findings)
    if (!f.info && (f.kind != "blank" || !drop_blank))
      out.print("left as it is: %s, %s: %s\n", f.file.c_str(), f.where.c_str(), f.what.c_str());
  if (changes.empty())
    out.finish();
  else
    out.finish_after_change();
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
