#include "services/table/dbf_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/basics.h"
#include "common/code_page.h"

namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr char kEndOfFields = 0x0D;
constexpr char kEndOfFile = 0x1A;

bool known_type(char type) {
  return std::string_view("CNDLFM").find(type) != std::string_view::npos;
}

Failure invalid(const std::string& path, std::string cause) {
  return Failure{13, path, std::move(cause)};
}

char date_byte(int value) { return static_cast<char>(std::clamp(value, 0, 255)); }

}  // namespace

std::string parse_dbf_header(std::string_view header, DbfLayout& layout) {
  if (header.size() < kHeaderSize + 1) return "header too short";
  layout.header = std::string(header);
  layout.count = little(header, 4, 4);
  layout.header_length = little(header, 8, 2);
  layout.record_length = little(header, 10, 2);
  layout.fields.clear();
  layout.offsets.clear();
  uint32_t offset = 1;  // after the flag byte
  size_t at = kHeaderSize;
  for (;; at += kDescriptorSize) {
    if (at < header.size() && header[at] == kEndOfFields) break;
    if (at + kDescriptorSize > header.size()) return "no end mark after the field list";
    const std::string_view d = header.substr(at, kDescriptorSize);
    FieldSpec desc;
    desc.name = std::string(d.substr(0, std::min(d.find('\0'), size_t{11})));
    desc.type = d[11];
    desc.width = static_cast<unsigned char>(d[16]);
    desc.decimals = static_cast<unsigned char>(d[17]);
    if (desc.name.empty()) return "a field without a name";
    if (!known_type(desc.type))
      return "field " + desc.name + " has an unknown type '" + std::string(1, desc.type) + "'";
    if (desc.width == 0) return "field " + desc.name + " has width 0";
    layout.fields.push_back(desc);
    layout.offsets.push_back(offset);
    offset += static_cast<uint32_t>(desc.width);
  }
  if (layout.fields.empty()) return "no fields";
  if (offset != layout.record_length) return "record length does not match the fields";
  return "";
}

std::string check_dbf_extent(const DbfLayout& layout, uint64_t file_size) {
  if (layout.header_length > file_size) return "header length past the end of the file";
  const uint64_t data = file_size - layout.header_length;
  const uint64_t present = data / layout.record_length;
  if (layout.count <= present) return "";
  if (data % layout.record_length > 1)
    return "file cut short in record " + std::to_string(present + 1);
  return "record count past the end of the file";
}

void put_dbf_date(std::string& header, DbfDate date) {
  header[1] = date_byte(date.year - 1900);
  header[2] = date_byte(date.month);
  header[3] = date_byte(date.day);
}

std::string new_dbf_header(const std::vector<FieldSpec>& fields, uint32_t count, DbfDate date) {
  std::string header(kHeaderSize, '\0');
  header[0] = 0x03;
  put_dbf_date(header, date);
  uint32_t record_length = 1;
  for (const FieldSpec& f : fields) record_length += static_cast<uint32_t>(f.width);
  put_little(header, 4, 4, count);
  put_little(header, 8, 2,
             static_cast<uint32_t>(kHeaderSize + kDescriptorSize * fields.size() + 1));
  put_little(header, 10, 2, record_length);
  header[29] = 0x01;  // code page 437
  for (const FieldSpec& f : fields) {
    std::string d(kDescriptorSize, '\0');
    std::copy_n(f.name.begin(), std::min(f.name.size(), size_t{10}), d.begin());
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.decimals);
    header += d;
  }
  header += kEndOfFields;
  return header;
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens `path` with an exclusive lock, on the file the name names once the lock is held:
// another copy's pack may rename a new file over the name between our open and our lock,
// and a lock on the file it left behind would guard nothing. A lock kept from an earlier
// opening (`locked_fd`) serves while the name still names its file. -1 with `failure`
// filled.
int open_locked(FileSystem& fs, const std::string& path, int locked_fd, bool read_only_ok,
                bool& read_only, struct stat& held, Failure& failure) {
  for (int attempt = 0;; ++attempt) {
    int fd = locked_fd;
    locked_fd = -1;
    const bool kept = fd >= 0;
    read_only = false;
    if (!kept) fd = open_plain(fs, path, O_RDWR, failure);
    if (fd < 0 && read_only_ok && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      fd = open_plain(fs, path, O_RDONLY, failure);
      read_only = fd >= 0;
    }
    if (fd < 0) return -1;
    auto refuse = [&](Failure f) {
      fs.close(fd);
      failure = std::move(f);
      return -1;
    };
    if (!kept && fs.flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return refuse(Failure{32, path, "in use by another program"});
      return refuse(host_failure(errno, path, "lock"));
    }
    if (fs.fstat(fd, held) != 0) return refuse(host_failure(errno, path, "size"));
    struct stat named;
    if (fs.stat(path, named) == 0 && same_file(named, held)) return fd;
    // Replaced meanwhile: the file now at the name is the table.
    if (attempt == 100) return refuse(Failure{32, path, "in use by another program"});
    fs.close(fd);
  }
}

// Opens `path` for reading only and without a lock, for a reader beside the program.
int open_shared(FileSystem& fs, const std::string& path, bool& read_only, struct stat& held,
                Failure& failure) {
  const int fd = open_plain(fs, path, O_RDONLY, failure);
  if (fd < 0) return -1;
  if (fs.fstat(fd, held) != 0) {
    failure = host_failure(errno, path, "size");
    fs.close(fd);
    return -1;
  }
  read_only = true;
  return fd;
}

}  // namespace

std::unique_ptr<DbfFile> DbfFile::open(FileSystem& fs, const std::string& path, Failure& failure,
                                       int locked_fd, bool read_only_ok, bool shared_read) {
  struct stat held;
  bool read_only = false;
  const int fd = shared_read
                     ? open_shared(fs, path, read_only, held, failure)
                     : open_locked(fs, path, locked_fd, read_only_ok, read_only, held, failure);
  if (fd < 0) return nullptr;
  return open_descriptor(fs, path, failure, fd, read_only, held);
}

std::unique_ptr<DbfFile> DbfFile::open_descriptor(FileSystem& fs, const std::string& path,
                                                  Failure& failure, int fd, bool read_only,
                                                  const struct stat& held) {
  auto refuse = [&](Failure f) -> std::unique_ptr<DbfFile> {
    fs.close(fd);
    failure = std::move(f);
    return nullptr;
  };
  const off_t size = held.st_size;
  if (size == 0) return refuse(invalid(path, "empty file"));
  if (static_cast<uint64_t>(size) < kHeaderSize) return refuse(invalid(path, "file too short"));
  std::string header(kHeaderSize, '\0');
  if (int err = read_at(fs, fd, header.data(), kHeaderSize, 0); err != 0)
    return refuse(host_failure(err, path, "read"));
  const uint32_t header_length = little(header, 8, 2);
  if (header_length > static_cast<uint64_t>(size))
    return refuse(invalid(path, "header length past the end of the file"));
  if (header_length < kHeaderSize + 1) return refuse(invalid(path, "header length too small"));
  header.resize(header_length);
  if (int err = read_at(fs, fd, header.data(), header_length, 0); err != 0)
    return refuse(host_failure(err, path, "read"));
  DbfLayout layout;
  if (std::string cause = parse_dbf_header(header, layout); !cause.empty())
    return refuse(invalid(path, cause));
  if (std::string cause = check_dbf_extent(layout, static_cast<uint64_t>(size)); !cause.empty())
    return refuse(invalid(path, cause));
  std::unique_ptr<DbfFile> file(new DbfFile(fs, path, fd, std::move(layout)));
  file->read_only_ = read_only;
  file->size_ = static_cast<uint64_t>(size);
  file->disk_count_ = file->layout_.count;
  file->device_ = held.st_dev;
  file->inode_ = held.st_ino;
  if (!file->map_for(static_cast<uint64_t>(size))) {
    failure = host_failure(errno, path, "map");
    return nullptr;
  }
  file->take_on_records();
  return file;
}

DbfFile::DbfFile(FileSystem& fs, std::string path, int fd, DbfLayout layout)
    : fs_(fs), path_(std::move(path)), fd_(fd), layout_(std::move(layout)) {}

DbfFile::~DbfFile() {
  unmap();
  if (fd_ >= 0) fs_.close(fd_);
}

// The mapping is made larger than the file so that appends rarely need a new one; only
// the bytes the file holds are ever read.
bool DbfFile::map_for(uint64_t size) {
  if (size <= map_length_) return true;
  unmap();
  const size_t length = static_cast<size_t>(size + std::max<uint64_t>(size / 2, 1 << 20));
  map_ = fs_.map(fd_, length);
  if (map_ == nullptr) return false;
  map_length_ = length;
  return true;
}

void DbfFile::unmap() {
  if (map_ != nullptr) fs_.unmap(map_, map_length_);
  map_ = nullptr;
  map_length_ = 0;
}

void DbfFile::take_on_records() {
  const uint64_t present = (size_ - layout_.header_length) / layout_.record_length;
  for (uint64_t n = present; n > layout_.count; --n) {
    const char* r = map_ + record_offset(static_cast<long>(n));
    if (std::any_of(r, r + layout_.record_length, [](char c) { return c != ' '; })) {
      layout_.count = static_cast<uint32_t>(n);
      return;
    }
  }
}

int DbfFile::write_count_if_behind() {
  if (disk_count_ == layout_.count) return 0;
  put_little(layout_.header, 4, 4, layout_.count);
  if (int err = write_header_bytes(4, 8); err != 0) return err;
  disk_count_ = layout_.count;
  return 0;
}

DbfFile::Outside DbfFile::look(bool name, Failure& failure) {
  auto changed = [&]() {
    failure = Failure{33, path_, "changed by another program"};
    return Outside::changed;
  };
  struct stat held;
  if (fs_.fstat(fd_, held) != 0) {
    failure = host_failure(errno, path_, "size");
    return Outside::changed;
  }
  if (name) {
    struct stat named;
    const bool found = fs_.stat(path_, named) == 0;
    if (!found && errno != ENOENT) {
      failure = host_failure(errno, path_, "stat");
      return Outside::changed;
    }
    // Removed, or another file put at the name.
    if (!found || named.st_dev != device_ || named.st_ino != inode_) return changed();
  }
  const auto size = static_cast<uint64_t>(held.st_size);
  // The header is read through the mapping only once the file is known to hold it.
  if (size < layout_.header_length) return changed();
  const std::string_view header(map_, kHeaderSize);
  const uint32_t count = little(header, 4, 4);
  if (size == size_ && count == disk_count_) return Outside::nothing;
  if (count < disk_count_ || header.compare(8, 4, std::string_view(layout_.header).substr(8, 4)))
    return changed();
  const uint64_t present = (size - layout_.header_length) / layout_.record_length;
  if (present < std::max<uint32_t>(count, layout_.count)) return changed();
  // Appended to by another program: its records are ours too.
  const uint32_t before = layout_.count;
  if (!map_for(size)) {
    failure = host_failure(errno, path_, "map");
    return Outside::changed;
  }
  size_ = size;
  disk_count_ = count;
  layout_.header.replace(4, 4, header.substr(4, 4));
  layout_.count = std::max(count, before);
  take_on_records();
  return layout_.count > before ? Outside::grew : Outside::nothing;
}

int DbfFile::release_lock() {
  unmap();
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// A table opened for reading takes no write: access denied, as the host would say.
bool DbfFile::refuse_write(Failure& failure) const {
  if (!read_only_) return false;
  failure = host_failure(EACCES, path_, "write");
  return true;
}

uint64_t DbfFile::record_offset(long n) const {
  return layout_.header_length + static_cast<uint64_t>(n - 1) * layout_.record_length;
}

const char* DbfFile::record(long n) const { return map_ + record_offset(n); }

std::string_view DbfFile::field_bytes(long n, int field) const {
  return {record(n) + layout_.offsets[field], static_cast<size_t>(layout_.fields[field].width)};
}

void DbfFile::prefault(long first, long last) const {
  if (map_ == nullptr || first < 1 || last < first || last > count()) return;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t from = reinterpret_cast<uintptr_t>(record(first)) & ~(page - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(record(last)) + layout_.record_length;
  fs_.prefault(reinterpret_cast<const char*>(from), to - from);
}

void DbfFile::prefetch(long n) const {
  if (map_ == nullptr || n < 1 || n > count()) return;
  constexpr size_t line = 64;
  const char* r = record(n);
  for (size_t at = 0; at < layout_.record_length; at += line) __builtin_prefetch(r + at);
}

// A table that names no code page holds code page 437 text, which readers would take for
// ASCII or Latin-1: the first write says which it is.
bool DbfFile::state_language(Failure& failure) {
  if (layout_.header[29] != 0) return true;
  layout_.header[29] = static_cast<char>(kLanguage437);
  dirty_ = true;
  if (int err = write_header_bytes(29, 30); err != 0) {
    layout_.header[29] = 0;
    failure = host_failure(err, path_, "write");
    return false;
  }
  return true;
}

bool DbfFile::write_field(long n, int field, std::string_view bytes, Failure& failure) {
  if (refuse_write(failure) || !state_language(failure)) return false;
  const std::string old(field_bytes(n, field));
  const auto at = static_cast<off_t>(record_offset(n) + layout_.offsets[field]);
  dirty_ = true;
  int err = write_at(fs_, fd_, bytes.data(), bytes.size(), at);
  if (err == 0) err = write_count_if_behind();
  if (err != 0) {
    write_at(fs_, fd_, old.data(), old.size(), at);
    failure = host_failure(err, path_, "write");
    return false;
  }
  return true;
}

bool DbfFile::write_flag(long n, char flag, Failure& failure) {
  if (refuse_write(failure) || !state_language(failure)) return false;
  const char old = *record(n);
  const auto at = static_cast<off_t>(record_offset(n));
  dirty_ = true;
  int err = write_at(fs_, fd_, &flag, 1, at);
  if (err == 0) err = write_count_if_behind();
  if (err != 0) {
    write_at(fs_, fd_, &old, 1, at);
    failure = host_failure(err, path_, "write");
    return false;
  }
  return true;
}

void DbfFile::stamp(DbfDate date) { put_dbf_date(layout_.header, date); }

int DbfFile::write_header_bytes(size_t from, size_t to) {
  return write_at(fs_, fd_, layout_.header.data() + from, to - from, static_cast<off_t>(from));
}

bool DbfFile::append_blank(DbfDate date, Failure& failure) {
  if (refuse_write(failure) || !state_language(failure)) return false;
  const uint64_t size = size_;
  const uint64_t at = record_offset(count() + 1);
  const uint64_t end = at + layout_.record_length + 1;
  std::string record(layout_.record_length, ' ');
  record += kEndOfFile;
  // What the write covers, to put back when a later step fails.
  const std::string old_header = layout_.header.substr(0, 8);
  const uint32_t old_disk_count = disk_count_;
  std::string old_bytes;
  if (size > at) old_bytes.assign(map_ + at, static_cast<size_t>(std::min(end, size) - at));
  auto undo = [&](int err, const char* doing) {
    layout_.header.replace(0, 8, old_header);
    write_header_bytes(1, 8);
    disk_count_ = old_disk_count;
    write_at(fs_, fd_, old_bytes.data(), old_bytes.size(), static_cast<off_t>(at));
    if (size < end) fs_.ftruncate(fd_, static_cast<off_t>(size));
    failure = host_failure(err, path_, doing);
    return false;
  };
  dirty_ = true;
  if (int err = write_at(fs_, fd_, record.data(), record.size(), static_cast<off_t>(at)); err != 0)
    return undo(err, "write");
  // Records past the count, left by an append cut short elsewhere, go now.
  if (size > end) fs_.ftruncate(fd_, static_cast<off_t>(end));
  // The record is on the disk before the count that includes it: after a power cut the
  // count never names a record that is not there.
  if (fs_.fsync(fd_) != 0) return undo(errno, "sync");
  stamp(date);
  put_little(layout_.header, 4, 4, layout_.count + 1);
  if (int err = write_header_bytes(1, 8); err != 0) return undo(err, "write");
  if (fs_.fsync(fd_) != 0) return undo(errno, "sync");
  dirty_ = false;
  ++layout_.count;
  disk_count_ = layout_.count;
  size_ = end;
  if (!map_for(end)) {
    failure = host_failure(errno, path_, "map");
    return false;
  }
  return true;
}

bool DbfFile::sync(DbfDate date, Failure& failure) {
  if (!dirty_) return true;
  const std::string before = layout_.header.substr(1, 3);
  stamp(date);
  if (layout_.header.compare(1, 3, before) != 0 || disk_count_ != layout_.count) {
    put_little(layout_.header, 4, 4, layout_.count);
    if (int err = write_header_bytes(1, 8); err != 0) {
      layout_.header.replace(1, 3, before);
      failure = host_failure(err, path_, "write");
      return false;
    }
    disk_count_ = layout_.count;
  }
  if (fs_.fsync(fd_) != 0) {
    failure = host_failure(errno, path_, "sync");
    return false;
  }
  dirty_ = false;
  return true;
}

bool DbfFile::pack(DbfDate date, Failure& failure, bool& replaced,
                   std::vector<uint32_t>* renumbered,
                   const std::function<bool(const char* record)>& leave_out) {
  replaced = false;
  if (refuse_write(failure)) return false;
  std::string header = layout_.header;
  uint32_t live = 0;
  if (renumbered) renumbered->assign(static_cast<size_t>(count()) + 1, 0);
  auto goes = [&](long n) { return *record(n) == '*' || (leave_out && leave_out(record(n))); };
  for (long n = 1; n <= count(); ++n) {
    if (goes(n)) continue;
    ++live;
    if (renumbered) (*renumbered)[static_cast<size_t>(n)] = live;
  }
  put_dbf_date(header, date);
  put_little(header, 4, 4, live);
  if (header[29] == 0) header[29] = static_cast<char>(kLanguage437);
  // Each run of live records goes out straight from the mapping.
  std::vector<std::string_view> runs;
  long run = 0;  // the first record of the run being gathered; 0 when none
  for (long n = 1; n <= count() + 1; ++n) {
    if (n <= count() && !goes(n)) {
      if (run == 0) run = n;
    } else if (run != 0) {
      runs.emplace_back(record(run), static_cast<size_t>(n - run) * layout_.record_length);
      run = 0;
    }
  }
  return replace(std::move(header), live, runs, failure, replaced);
}

std::unique_ptr<DbfAppend> DbfFile::begin_append(Failure& failure) {
  if (refuse_write(failure)) return nullptr;
  std::unique_ptr<DbfAppend> append(new DbfAppend(fs_, path_, record_offset(count() + 1), count()));
  if (!append->file_.begin(failure)) return nullptr;
  return append;
}

bool DbfAppend::add(std::string_view records, Failure& failure) {
  if (failed_) return false;
  failed_ = !file_.write_at(static_cast<off_t>(start_ + added_), records, failure);
  added_ += records.size();
  return !failed_;
}

bool DbfFile::finish_append(DbfAppend& append, DbfDate date,
                            const std::function<bool()>& before_rename, Failure& failure,
                            bool& replaced) {
  replaced = false;
  if (append.failed_) {
    failure = invalid(path_, "the records to add were not all written");
    return false;
  }
  if (refuse_write(failure)) return false;
  const uint64_t added = append.added_ / layout_.record_length;
  const uint64_t total = static_cast<uint64_t>(count()) + added;
  if (append.count_ != count()) {
    failure = invalid(path_, "the table grew while the records to add were written");
    return false;
  }
  if (added * layout_.record_length != append.added_) {
    failure = invalid(path_, "the records to add were not all whole");
    return false;
  }
  if (total > UINT32_MAX) {
    failure = invalid(path_, "too many records");
    return false;
  }
  std::string header = layout_.header;
  put_dbf_date(header, date);
  put_little(header, 4, 4, static_cast<uint32_t>(total));
  if (header[29] == 0) header[29] = static_cast<char>(kLanguage437);
  // The table's own records go in front of those added, from the mapping as the file
  // holds them now.
  if (!append.file_.write_at(0, header, failure)) return false;
  if (count() > 0 && !write_pieces(append.file_, static_cast<off_t>(header.size()),
                                   std::string_view(record(1), static_cast<size_t>(count()) *
                                                                   layout_.record_length),
                                   failure))
    return false;
  return adopt(append.file_, std::move(header), static_cast<uint32_t>(total), failure, replaced,
               before_rename);
}

bool DbfFile::write_pieces(FileReplacement& file, off_t offset, std::string_view bytes,
                           Failure& failure) {
  // In pieces of a megabyte: the host copies far faster from the mapping in pieces than
  // in one long write.
  for (constexpr size_t kPiece = size_t{1} << 20; !bytes.empty();) {
    const size_t n = std::min(kPiece, bytes.size());
    if (!file.write_at(offset, bytes.substr(0, n), failure)) return false;
    bytes.remove_prefix(n);
    offset += static_cast<off_t>(n);
  }
  return true;
}

bool DbfFile::replace(std::string header, uint32_t new_count,
                      const std::vector<std::string_view>& pieces, Failure& failure,
                      bool& replaced) {
  FileReplacement replacement(fs_, path_, FileReplacement::Links::follow);
  if (!replacement.begin(failure) || !replacement.write(header, failure)) return false;
  off_t at = static_cast<off_t>(header.size());
  for (std::string_view bytes : pieces) {
    if (!write_pieces(replacement, at, bytes, failure)) return false;
    at += static_cast<off_t>(bytes.size());
  }
  return adopt(replacement, std::move(header), new_count, failure, replaced);
}

bool DbfFile::adopt(FileReplacement& replacement, std::string header, uint32_t new_count,
                    Failure& failure, bool& replaced, const std::function<bool()>& before_rename) {
  replaced = false;
  if (!replacement.write(std::string_view(&kEndOfFile, 1), failure)) return false;
  if (before_rename && !before_rename()) {
    failure = invalid(path_, "the append was given up");
    return false;
  }
  const bool done = replacement.commit(true, failure);
  if (!replacement.committed()) return false;
  replaced = true;
  unmap();
  fs_.close(fd_);
  fd_ = replacement.release();
  layout_.header = std::move(header);
  layout_.count = disk_count_ = new_count;
  size_ = record_offset(new_count + 1) + 1;
  if (struct stat held; fs_.fstat(fd_, held) == 0) {
    device_ = held.st_dev;
    inode_ = held.st_ino;
  }
  dirty_ = false;
  if (!map_for(record_offset(new_count + 1) + 1)) {
    failure = host_failure(errno, path_, "map");
    return false;
  }
  return done;
}
