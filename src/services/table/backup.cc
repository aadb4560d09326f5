/*
 * Keeps earlier states of a table in a folder beside it. make() gives the table's present file a
 * second name there, a hard link, or a copy where links are refused; a link becomes a backup in
 * its own right only when the caller then puts a new file in the table's place. keep() belongs
 * after that replacement and thins out the oldest; without it the destructor takes the new name
 * away again. backup_name and parse_backup_name must agree on the format, since the folder listing
 * is the only record of what exists.
 */
#include "services/table/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "common/basics.h"

namespace {

namespace fsys = std::filesystem;

std::string name_of(const std::string& path) { return fsys::path(path).filename().string(); }

// A bare file name has no parent path; "." keeps the result usable for listing.
std::string folder_of(const std::string& path) {
  const std::string folder = fsys::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// "KESTREL.DAT" as "KESTREL" and ".DAT", upper case.
std::pair<std::string, std::string> stem_and_extension(const std::string& table_name) {
  const fsys::path p(table_name);
  return {ascii_upper(p.stem().string()), ascii_upper(p.extension().string())};
}

bool all_digits(const std::string& text, size_t from, size_t count) {
  if (from + count > text.size()) return false;
  return std::all_of(text.begin() + static_cast<long>(from),
                     text.begin() + static_cast<long>(from + count),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The caller checks with all_digits first, as stoi throws on text that is not a number.
int number_at(const std::string& text, size_t from, size_t count) {
  return std::stoi(text.substr(from, count));
}

// Oldest first by the inode's change time; the stamp in the name, the serial (as a number, so 2
// before 10) and the name only settle ties.
bool before(const BackupFile& a, const BackupFile& b) {
  auto key = [](const BackupFile& f) {
    const Clock& c = f.time;
    return std::tuple(f.made.tv_sec, f.made.tv_nsec, c.year, c.month, c.day, c.hour, c.minute,
                      c.second, f.serial, f.name);
  };
  return key(a) < key(b);
}

// Strict: equal times are not later, which is what makes make() try again within one clock tick.
bool later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

constexpr std::string_view kPart = ".part";

// Where the folder allows no second name for a file (a FAT drive), the backup is a copy:
// written whole under the name and ".part", synced, then renamed to the name, so that it
// too is whole or absent. 0, or -1 with errno (EEXIST when the name is taken).
int copy_into(FileSystem& fs, const std::string& source, const std::string& target) {
  // A rename would silently replace an existing target, so the name is checked first; EEXIST sends
  // make() on to the next serial.
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) return errno = EEXIST, -1;
  const std::string part = target + std::string(kPart);
  const int in = fs.open(source, O_RDONLY);
  if (in < 0) return -1;
  // With O_EXCL a ".part" file already there is left alone: out stays negative, so the clean-up
  // below does not unlink it.
  const int out = fs.open(part, O_WRONLY | O_CREAT | O_EXCL, 0644);
  int err = out < 0 ? errno : 0;
  std::string buffer(size_t{1} << 20, '\0');
  const off_t size = err == 0 ? fs.size(in) : 0;
  for (off_t at = 0; err == 0 && at < size;) {
    const size_t n =
        static_cast<size_t>(std::min<off_t>(size - at, static_cast<off_t>(buffer.size())));
    err = read_at(fs, in, buffer.data(), n, at);
    if (err == 0) err = write_at(fs, out, buffer.data(), n, at);
    at += static_cast<off_t>(n);
  }
  if (err == 0 && fs.fsync(out) != 0) err = errno;
  fs.close(in);
  if (out >= 0) fs.close(out);
  if (err == 0 && fs.rename(part, target) != 0) err = errno;
  if (err != 0) {
    if (out >= 0) fs.unlink(part);
    // Set last, because the close and unlink calls may change errno.
    return errno = err, -1;
  }
  return 0;
}

}  // namespace

// KESTREL.DAT at 14:07:09 on 5 March 2024 gives KESTREL-20240305-140709.DAT, and with serial 2
// KESTREL-20240305-140709-2.DAT. The remainders keep each field to its width, since the parser
// reads by position.
std::string backup_name(const std::string& table_name, const Clock& time, int serial) {
  const auto [stem, extension] = stem_and_extension(table_name);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", time.year % 10000,
                time.month % 100, time.day % 100, time.hour % 100, time.minute % 100,
                time.second % 100);
  std::string name = stem + stamp;
  if (serial > 1) {
    name += '-';
    name += std::to_string(serial);
  }
  return name + extension;
}

std::optional<BackupFile> parse_backup_name(const std::string& table_name,
                                            const std::string& name) {
  const auto [stem, extension] = stem_and_extension(table_name);
  const std::string n = ascii_upper(name);
  // STEM-YYYYMMDD-HHMMSS[-N]EXT
  const size_t at = stem.size();
  // The stamp takes 16 characters: two dashes, eight digits and six. This length check comes first
  // because the comparisons and indexing below rely on it.
  if (n.size() < at + 16 + extension.size() || n.compare(0, at, stem) != 0) return std::nullopt;
  if (n.compare(n.size() - extension.size(), extension.size(), extension) != 0) return std::nullopt;
  if (n[at] != '-' || !all_digits(n, at + 1, 8) || n[at + 9] != '-' || !all_digits(n, at + 10, 6))
    return std::nullopt;
  BackupFile file;
  file.name = name;
  file.time.year = number_at(n, at + 1, 4);
  file.time.month = number_at(n, at + 5, 2);
  file.time.day = number_at(n, at + 7, 2);
  file.time.hour = number_at(n, at + 10, 2);
  file.time.minute = number_at(n, at + 12, 2);
  file.time.second = number_at(n, at + 14, 2);
  // What lies between stamp and extension: for KESTREL-20240305-140709-2.DAT, 29 - 4 - 7 - 16 = 2
  // characters, "-2".
  const std::string rest = n.substr(at + 16, n.size() - extension.size() - at - 16);
  if (!rest.empty()) {
    // A dash and one to five digits, so the number fits an int and matches the limit of 99999 in
    // make().
    if (rest.size() < 2 || rest.size() > 6 || rest[0] != '-' ||
        !all_digits(rest, 1, rest.size() - 1))
      return std::nullopt;
    file.serial = number_at(rest, 1, rest.size() - 1);
    if (file.serial < 2) return std::nullopt;
  }
  return file;
}

// An existing folder is used as it is spelled, "Backup" for instance. Otherwise the path returned
// may not exist yet; make() creates it.
std::string backup_folder(const std::string& table) {
  const std::string folder = folder_of(table);
  std::error_code ec;
  for (const auto& entry : fsys::directory_iterator(folder, ec))
    if (ascii_upper(entry.path().filename().string()) == "BACKUP") return entry.path().string();
  return folder + "/BACKUP";
}

// Oldest first, and empty when the folder cannot be opened. lstat keeps out symbolic links as well
// as folders that happen to have a fitting name.
std::vector<BackupFile> list_backups(const std::string& table) {
  std::vector<BackupFile> out;
  std::error_code ec;
  const std::string table_name = name_of(table);
  for (const auto& entry : fsys::directory_iterator(backup_folder(table), ec)) {
    auto file = parse_backup_name(table_name, entry.path().filename().string());
    struct stat st;
    if (!file || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    file->path = entry.path().string();
    file->made = st.st_ctim;
    out.push_back(*file);
  }
  std::sort(out.begin(), out.end(), before);
  return out;
}

TableBackup::TableBackup(FileSystem& fs, std::string table, long keep)
    : fs_(fs), table_(std::move(table)), keep_(keep) {}

TableBackup::~TableBackup() {
  if (kept_) return;
  // Not kept: the table was not replaced, so the link names the live table, not a backup.
  if (!path_.empty()) fs_.unlink(path_);
  // The unlink has to come first, as rmdir refuses a folder that is not empty.
  if (made_folder_) fs_.rmdir(folder_);
}

// With a limit of zero or less this succeeds without doing anything, and path_ stays empty, so the
// destructor has nothing to undo.
bool TableBackup::make(const Clock& now, Failure& failure) {
  if (keep_ <= 0) return true;
  // The file itself, should the table's name be a symbolic link to it.
  std::error_code ec;
  const fsys::path real = fsys::canonical(table_, ec);
  const std::string source = ec ? table_ : real.string();
  struct stat table_stat;
  if (::stat(source.c_str(), &table_stat) != 0) {
    failure = host_failure(errno, table_, "backup");
    return false;
  }
  folder_ = backup_folder(table_);
  struct stat folder_stat;
  // lstat does not follow links, so a symbolic link called BACKUP is refused below even if it
  // leads to a folder.
  if (::lstat(folder_.c_str(), &folder_stat) != 0) {
    if (fs_.mkdir(folder_) != 0) {
      failure = host_failure(errno, folder_, "backup");
      return false;
    }
    made_folder_ = true;
  } else if (!S_ISDIR(folder_stat.st_mode)) {
    failure = Failure{5, folder_, "backup, not a folder"};
    return false;
  }
  // A link left by a replacement that was cut short names the live table: it is no backup.
  // A name of the same second goes after the last one taken, so that names keep the order
  // the backups were made in even after older ones went.
  int serial = 1;
  // Zero is earlier than any real file time, so with no backups the first attempt is accepted.
  struct timespec newest {};
  for (const BackupFile& file : list_backups(table_)) {
    struct stat st;
    if (::stat(file.path.c_str(), &st) == 0 && same_file(st, table_stat)) {
      fs_.unlink(file.path);
      continue;
    }
    if (later(file.made, newest)) newest = file.made;
    // If only -2 and -4 are left of this second, the new one becomes -5, not the free -3.
    const Clock& t = file.time;
    if (t.year == now.year && t.month == now.month && t.day == now.day && t.hour == now.hour &&
        t.minute == now.minute && t.second == now.second)
      serial = std::max(serial, file.serial + 1);
  }
  const std::string table_name = name_of(table_);
  // A copy cut short is no backup.
  for (const auto& entry : fsys::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    // Only a ".part" whose remaining name is a backup name of this table goes; other files in the
    // folder stay.
    if (name.size() > kPart.size() &&
        name.compare(name.size() - kPart.size(), kPart.size(), kPart) == 0 &&
        parse_backup_name(table_name, name.substr(0, name.size() - kPart.size())))
      fs_.unlink(entry.path().string());
  }
  int retimed = 0;
  for (;; ++serial) {
    const std::string candidate = folder_ + "/" + backup_name(table_name, now, serial);
    int linked = fs_.link(source, candidate);
    // These errors mean that the folder cannot take a link to this file. copy_into reports through
    // errno too, so the checks below serve both ways.
    if (linked != 0 && (errno == EPERM || errno == EXDEV || errno == EOPNOTSUPP))
      linked = copy_into(fs_, source, candidate);
    // Made within the same tick of the host's clock as the newest backup, it would not
    // sort after it: made again a little later.
    struct stat st;
    // At most 99 retries, about 0.2 seconds of waiting. If the newest backup's time is still
    // ahead, as after the clock was set back, the hundredth attempt is accepted as it is.
    if (linked == 0 && fs_.lstat(candidate, st) == 0 && !later(st.st_ctim, newest) &&
        ++retimed < 100) {
      fs_.unlink(candidate);
      ::usleep(2000);
      // Cancels the loop's increment, so the same name is tried again.
      --serial;
      continue;
    }
    if (linked == 0) {
      path_ = candidate;
      break;
    }
    // Only a taken name moves on to the next serial. errno is still that of the link or copy,
    // since the lstat above runs only after success.
    if (errno != EEXIST || serial >= 99999) {
      failure = host_failure(errno, candidate, "backup");
      if (made_folder_) fs_.rmdir(folder_);
      // Cleared so that the destructor does not try to remove the folder again.
      made_folder_ = false;
      return false;
    }
  }
  if (fs_.sync_folder(path_) != 0) {
    failure = host_failure(errno, path_, "backup, sync folder");
    return false;  // the destructor takes the link away again
  }
  return true;
}

// Marking it kept comes first, so the destructor leaves the backup alone even when nothing is
// thinned out.
void TableBackup::keep() {
  kept_ = true;
  if (keep_ <= 0) return;
  std::vector<BackupFile> all = list_backups(table_);
  long surplus = static_cast<long>(all.size()) - keep_;
  for (const BackupFile& file : all) {
    if (surplus <= 0) break;
    // The backup just made is spared wherever it sorts, though it counts towards the total.
    if (file.path == path_) continue;
    // Only a successful removal counts: with five backups and a limit of three, a file that cannot
    // be deleted is passed over and the next oldest goes instead.
    if (fs_.unlink(file.path) == 0) --surplus;
  }
}
