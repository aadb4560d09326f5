#include "services/table/index_file.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/basics.h"
#include "common/values.h"
#include "services/table/key_order.h"
#include "services/table/number_order.h"

namespace {

constexpr std::string_view kMagic = "SPOOLNTX";
constexpr char kVersion = 1;
constexpr size_t kHeaderSize = 32;

uint32_t fnv1a(std::string_view bytes) {
  uint32_t hash = 2166136261u;
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// Key comparison of two stored texts of the key field.
int compare_keys(bool numeric, std::string_view a, std::string_view b) {
  if (!numeric) return a.compare(b);
  const double x = val(a), y = val(b);
  return x < y ? -1 : (y < x ? 1 : 0);
}

}  // namespace

int find_field(const DbfFile& table, std::string_view name) {
  for (int i = 0; i < table.field_count(); ++i)
    if (same_name(table.field_spec(i).name, name)) return i;
  return -1;
}

RecordIndex::RecordIndex(std::string path, int field, const FieldSpec& key)
    : path_(std::move(path)), field_(field), key_(key) {}

bool RecordIndex::valid(const DbfFile& table, size_t position) const {
  const uint32_t recno = entries_[position];
  return recno >= 1 && recno <= table.count();
}

void RecordIndex::build(const DbfFile& table) {
  // A stable sort of the records by their values (number_order.h) or their bytes, on a few
  // threads (key_order.h).
  entries_ = numeric() ? number_order(table, field_) : text_key_order(table, field_);
  dirty = true;
  in_build_order_ = true;
}

void RecordIndex::renumber(const std::vector<uint32_t>& kept) {
  size_t to = 0;
  for (uint32_t n : entries_)
    if (n < kept.size() && kept[n] != 0) entries_[to++] = kept[n];
  entries_.resize(to);
  dirty = true;
}

size_t RecordIndex::lower_bound(const DbfFile& table, std::string_view key) const {
  auto it = std::partition_point(entries_.begin(), entries_.end(), [&](uint32_t n) {
    if (n < 1 || n > table.count()) return false;
    return compare_keys(numeric(), table.field_bytes(n, field_), key) < 0;
  });
  return static_cast<size_t>(it - entries_.begin());
}

size_t RecordIndex::lower_bound(const DbfFile& table, double key) const {
  auto it = std::partition_point(entries_.begin(), entries_.end(), [&](uint32_t n) {
    if (n < 1 || n > table.count()) return false;
    return val(table.field_bytes(n, field_)) < key;
  });
  return static_cast<size_t>(it - entries_.begin());
}

size_t RecordIndex::insert(const DbfFile& table, long recno) {
  const std::string_view key = table.field_bytes(recno, field_);
  auto it = std::partition_point(entries_.begin(), entries_.end(), [&](uint32_t n) {
    if (n < 1 || n > table.count()) return false;
    return compare_keys(numeric(), table.field_bytes(n, field_), key) <= 0;
  });
  // A build puts equal keys in record order: the newest record, after its equals, keeps it.
  in_build_order_ = in_build_order_ && recno == table.count() &&
                    entries_.size() + 1 == static_cast<size_t>(table.count());
  it = entries_.insert(it, static_cast<uint32_t>(recno));
  dirty = true;
  return static_cast<size_t>(it - entries_.begin());
}

size_t RecordIndex::find_with_key(const DbfFile& table, long recno, std::string_view key) const {
  auto key_of = [&](uint32_t n) { return n == recno ? key : table.field_bytes(n, field_); };
  auto it = std::partition_point(entries_.begin(), entries_.end(), [&](uint32_t n) {
    if (n < 1 || n > table.count()) return false;
    return compare_keys(numeric(), key_of(n), key) < 0;
  });
  for (; it != entries_.end() && *it >= 1 && *it <= table.count() &&
         compare_keys(numeric(), key_of(*it), key) == 0;
       ++it)
    if (*it == recno) return static_cast<size_t>(it - entries_.begin());
  // An old file need not be in the order of today's records: look everywhere.
  it = std::find(entries_.begin(), entries_.end(), static_cast<uint32_t>(recno));
  return static_cast<size_t>(it - entries_.begin());
}

size_t RecordIndex::find(const DbfFile& table, long recno) const {
  return find_with_key(table, recno, table.field_bytes(recno, field_));
}

size_t RecordIndex::move(const DbfFile& table, long recno, std::string_view old_key) {
  const size_t at = find_with_key(table, recno, old_key);
  if (at < entries_.size()) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
  // Only the last record, gone after its new equals, stands where a build puts it.
  return insert(table, recno);
}

std::string RecordIndex::file_bytes() const {
  std::string bytes(kHeaderSize, '\0');
  std::copy(kMagic.begin(), kMagic.end(), bytes.begin());
  bytes[8] = kVersion;
  bytes[9] = key_.type;
  std::copy_n(key_.name.begin(), std::min(key_.name.size(), size_t{11}), bytes.begin() + 10);
  put_little(bytes, 24, 4, static_cast<uint32_t>(entries_.size()));
  // The entries appended in one copy (not written over zeros first: a million of them are
  // 4 MB).
  if constexpr (std::endian::native == std::endian::little) {
    bytes.append(reinterpret_cast<const char*>(entries_.data()), 4 * entries_.size());
  } else {
    bytes.resize(kHeaderSize + 4 * entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i)
      put_little(bytes, kHeaderSize + 4 * i, 4, entries_[i]);
  }
  put_little(bytes, 28, 4, fnv1a(std::string_view(bytes).substr(kHeaderSize)));
  return bytes;
}

bool write_index(FileSystem& fs, const RecordIndex& index, Failure& failure, bool* replaced) {
  FileReplacement replacement(fs, index.path(), FileReplacement::Links::replace);
  const bool done = replacement.begin(failure) && replacement.write(index.file_bytes(), failure) &&
                    replacement.commit(false, failure);
  if (replaced != nullptr) *replaced = replacement.committed();
  return done;
}

bool index_file_holds(FileSystem& fs, const RecordIndex& index) {
  Failure failure;
  const int fd = open_plain(fs, index.path(), O_RDONLY, failure);
  if (fd < 0) return false;
  const std::string expected = index.file_bytes();
  std::string bytes;
  const off_t size = fs.size(fd);
  bool same = size >= 0 && static_cast<size_t>(size) == expected.size();
  if (same) {
    bytes.resize(expected.size());
    same = read_at(fs, fd, bytes.data(), bytes.size(), 0) == 0 && bytes == expected;
  }
  fs.close(fd);
  return same;
}

std::unique_ptr<RecordIndex> read_index(FileSystem& fs, const std::string& path,
                                        const DbfFile& table, Failure& failure) {
  const int fd = open_plain(fs, path, O_RDONLY, failure);
  if (fd < 0) return nullptr;
  std::string bytes;
  const off_t size = fs.size(fd);
  int err = size < 0 ? errno : 0;
  if (err == 0) {
    bytes.resize(static_cast<size_t>(size));
    err = read_at(fs, fd, bytes.data(), bytes.size(), 0);
  }
  fs.close(fd);
  if (err != 0) {
    failure = host_failure(err, path, "read");
    return nullptr;
  }
  auto invalid = [&](std::string cause) {
    failure = Failure{13, path, std::move(cause)};
    return nullptr;
  };
  if (bytes.size() < kHeaderSize || std::string_view(bytes).substr(0, 8) != kMagic ||
      bytes[8] != kVersion)
    return invalid("not an index file");
  const uint32_t count = little(bytes, 24, 4);
  if (bytes.size() != kHeaderSize + 4 * uint64_t{count}) return invalid("index file cut short");
  if (little(bytes, 28, 4) != fnv1a(std::string_view(bytes).substr(kHeaderSize)))
    return invalid("index file damaged");
  const std::string name(bytes.data() + 10, std::min(bytes.find('\0', 10), size_t{21}) - 10);
  const int field = find_field(table, name);
  if (field < 0) return invalid("index key " + name + " is not a field of the table");
  if (table.field_spec(field).type != bytes[9])
    return invalid("index key " + name + " has another type in the table");
  std::vector<uint32_t> entries(count);
  for (uint32_t i = 0; i < count; ++i) entries[i] = little(bytes, kHeaderSize + 4 * size_t{i}, 4);
  auto index = std::make_unique<RecordIndex>(path, field, table.field_spec(field));
  index->set_entries(std::move(entries));
  return index;
}
