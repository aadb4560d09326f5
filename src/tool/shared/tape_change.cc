#include "tool/shared/tape_change.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/basics.h"
#include "services/dos/file_system.h"
#include "services/table/dbf_file.h"
#include "tool/shared/backup_list.h"
#include "tool/shared/records.h"
#include "tool/shared/table_check.h"

namespace tool {

LockedCatalogue::LockedCatalogue(const Place& place) {
  // The lock first, so that what is read is what is written over.
  const Dos dos = place_settings(place);
  locked_.emplace(dos.file_system(), table_path(place_folder(place, dos)));
  catalogue_.emplace(place, UseMode::read_shared);
}

long LockedCatalogue::find(const TapeChoice& choice) {
  Table& t = table();
  // The number read as import reads one (no hex, no words), and each record's as the
  // table's readers do.
  const auto value_of = [](std::string_view bytes, double& value) {
    const StoredNumber number = stored_number(bytes);
    if (number.blank || !number.valid) return false;
    value = std::strtod(std::string(number.text).c_str(), nullptr);
    return std::isfinite(value);
  };
  const std::string text(trim(choice.number));
  double value = 0;
  if (!value_of(text, value))
    throw ToolError(kBadUsage, "\"" + choice.number + "\" is no tape number");
  const int field = t.field("TNUM");
  std::vector<long> records;
  for (long n = 1; n <= t.reccount(); ++n) {
    if (t.deleted_at(n)) continue;
    double held = 0;
    if (value_of(t.bytes_of(n, field), held) && held == value) records.push_back(n);
  }
  if (records.empty()) throw ToolError(kBadUsage, "no tape numbered " + text);
  // The record as it is shown now is the one the write goes over.
  const auto chosen = [&](long n) {
    TableProof& proof = locked_->proof();
    if (proof.record_length() != t.record_length()) proof.refuse();
    proof.keep_record(n, record_bytes(t, n));
    return n;
  };
  if (choice.record != 0) {
    if (std::find(records.begin(), records.end(), choice.record) != records.end())
      return chosen(choice.record);
    throw ToolError(kBadUsage, "record " + std::to_string(choice.record) + " holds no tape " +
                                   text + " (see export, or check)");
  }
  if (records.size() == 1) return chosen(records.front());
  std::string list;
  for (long n : records) list += (list.empty() ? "" : ", ") + std::to_string(n);
  throw ToolError(kBadUsage, "tape " + text + " is on records " + list + ": --record N says which");
}

std::string LockedCatalogue::rewrite(long n, const std::optional<std::string>& record,
                                     Output& out) {
  const Table& t = table();
  FileSystem& fs = tool_file_system();
  const int fd = fs.open(path(), O_RDONLY);
  if (fd < 0) throw ToolError(kBadUsage, path() + ": " + std::strerror(errno));
  struct Closer {
    FileSystem& fs;
    int fd;
    ~Closer() { fs.close(fd); }
  } closer{fs, fd};
  std::string header(32, '\0');
  if (read_at(fs, fd, header.data(), header.size(), 0) != 0)
    throw ToolError(kBadUsage, path() + ": cannot be read: nothing changed");
  const auto at = [&](size_t i) {
    return static_cast<size_t>(static_cast<unsigned char>(header[i]));
  };
  const size_t header_length = at(8) | at(9) << 8;
  const size_t length = t.record_length();
  header.resize(header_length);
  if (read_at(fs, fd, header.data(), header_length, 0) != 0)
    throw ToolError(kBadUsage, path() + ": cannot be read: nothing changed");
  // The header says when the table changed last and, without the record, one fewer.
  const Clock today = dos().now();
  put_dbf_date(header, DbfDate{today.year, today.month, today.day});
  if (!record) put_little(header, 4, 4, static_cast<uint32_t>(t.reccount() - 1));
  const off_t start = static_cast<off_t>(header_length + static_cast<size_t>(n - 1) * length);
  const std::string kept = locked_->replace(
      [&](FileReplacement& replacement, Failure& failure) {
        const auto write = [&](std::string_view bytes) {
          return replacement.write(bytes, failure);
        };
        std::vector<char> buffer(size_t{1} << 20);
        // Copies the bytes from `from` to `to` (-1: the end of the file).
        const auto copy = [&](off_t from, off_t to) {
          while (to < 0 || from < to) {
            const size_t want =
                to < 0 ? buffer.size() : std::min(buffer.size(), static_cast<size_t>(to - from));
            const ssize_t got = fs.pread(fd, buffer.data(), want, from);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 || (got == 0 && to >= 0)) {
              failure = Failure{30, path(), "cannot be read: nothing changed"};
              return false;
            }
            if (got == 0) return true;
            if (!write(std::string_view(buffer.data(), static_cast<size_t>(got)))) return false;
            from += got;
          }
          return true;
        };
        return write(header) && copy(static_cast<off_t>(header_length), start) &&
               (!record || write(*record)) && copy(start + static_cast<off_t>(length), -1);
      },
      dos());
  refresh_indexes(dos().file_system(), catalogue_->folder(), path(), out);
  return kept;
}

std::string record_bytes(const Table& table, long n) {
  std::string record(1, table.deleted_at(n) ? '*' : ' ');
  for (int f = 0; f < table.field_count(); ++f) record += table.bytes_of(n, f);
  return record;
}

}  // namespace tool
