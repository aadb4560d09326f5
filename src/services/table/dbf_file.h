// A dBASE III table file (.DBF) on disk: its layout, checked when opened, and the few
// writes the table service makes to it. Records are read through a read-only mapping of
// the file, so a table of any size costs only its header in memory.
//
// File header, 32 bytes:
//   OFFSET SIZE MEANING
//   0      1    version (0x03; any value is accepted, the layout below decides)
//   1      3    last update: year - 1900, month, day
//   4      4    record count, little-endian                       [count]
//   8      2    header length: 32 + 32 per field + 1, or more      [header]
//   10     2    record length: 1 (the flag byte) + the field widths [record]
//   12     17   not used here, kept as found
//   29     1    language driver: the code page (0x01 437); 0 becomes 0x01 at the first
//                write, any other value is kept as found
//   30     2    not used here, kept as found
// Field descriptor, 32 bytes each from offset 32, ended by 0x0D:
//   0      11   name, upper case, NUL-padded                      [name]
//   11     1    type: C N D L F M                                  [type]
//   12     4    not used here (some writers put the field's offset)
//   16     1    width in bytes                                     [width]
//   17     1    decimals
//   18     14   not used here, kept as found
// Records start at the header length: a flag byte (' ' live, '*' marked deleted), then
// the fields in descriptor order, each its width, no separators. A 0x1A byte may follow
// the last record.
//
// Opening checks every row marked [..] against the file and refuses (invalid data, with
// the cause) what contradicts it; it never writes. Whole records past the count are taken
// on up to the last one that is not blank (another writer's records its count missed);
// the header's count is put right at the first write. Blank ones after them are what an
// append cut short leaves: the next append cuts them off.
//
// Our lock binds only programs that take one. `look` notices what another program did to
// the file meanwhile: records it appended are taken on; a file shortened below the
// counted records, a count lowered, or another file now at the name is a change the table
// cannot follow, and nothing more is written to this one.
#pragma once
#ifndef SPOOL_TABLE_INTERNAL
#error "internal to the table service: include services/table/table.h"
#endif

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/dos/dos.h"
#include "services/dos/file_system.h"
#include "services/table/field_spec.h"
#include "services/table/table.h"

struct DbfDate {
  int year = 1980, month = 1, day = 1;
};

// The layout a header describes.
struct DbfLayout {
  std::string header;  // the header bytes as found, `header_length` of them
  uint32_t count = 0;
  uint32_t header_length = 0;
  uint32_t record_length = 0;
  std::vector<FieldSpec> fields;
  std::vector<uint32_t> offsets;  // of each field within the record (the flag is byte 0)
};

// Reads the field descriptors of a whole header. Empty when sound, else the cause.
std::string parse_dbf_header(std::string_view header, DbfLayout& layout);
// Checks the counted records against the size of the file. Empty when sound, else the cause.
std::string check_dbf_extent(const DbfLayout& layout, uint64_t file_size);
// Writes `date` into a header as its last update (bytes 1 to 3).
void put_dbf_date(std::string& header, DbfDate date);
// The header of a new table with these fields and `count` records (code page 437).
std::string new_dbf_header(const std::vector<FieldSpec>& fields, uint32_t count, DbfDate date);

class DbfAppend;

class DbfFile {
 public:
  enum class Outside { nothing, grew, changed };

  // Opens the table for reading and writing with an exclusive lock (another holder gives
  // sharing violation), checks it, maps it. Null with `failure` filled when it cannot.
  // `locked_fd`, when given, is the file already open and locked (a lock kept from an
  // earlier opening); it is closed when the opening fails. With `read_only_ok` a file that
  // may only be read is opened for reading: every write then fails with access denied.
  // With `shared_read` it is opened for reading only and without the lock, so a reader
  // works beside a program that has it open; every write fails with access denied.
  static std::unique_ptr<DbfFile> open(FileSystem& fs, const std::string& path, Failure& failure,
                                       int locked_fd = -1, bool read_only_ok = false,
                                       bool shared_read = false);
  ~DbfFile();
  DbfFile(const DbfFile&) = delete;
  DbfFile& operator=(const DbfFile&) = delete;

  const std::string& path() const { return path_; }
  // False after the mapping could not be renewed (out of memory): the table must close.
  bool mapped() const { return map_ != nullptr; }
  long count() const { return layout_.count; }
  // The language driver byte: which code page the text is in.
  uint8_t language() const { return static_cast<uint8_t>(layout_.header[29]); }
  int field_count() const { return static_cast<int>(layout_.fields.size()); }
  const FieldSpec& field_spec(int field) const { return layout_.fields[field]; }
  // Where a field starts within a record (the flag is byte 0).
  uint32_t offset(int field) const { return layout_.offsets[field]; }

  // What another program did since we last looked: `grew` when it appended (the count is
  // now theirs too), `changed` (with `failure`) when the table cannot go on. The size and
  // count always; with `name` also whether the name still names this file (one more stat).
  Outside look(bool name, Failure& failure);

  // Record n (1..count): the flag byte, then the fields.
  const char* record(long n) const;
  std::string_view field_bytes(long n, int field) const;
  // Asks the system to map records first..last in at once rather than at a fault per page
  // (a pass over many records does it ahead); a hint, nothing when it cannot.
  void prefault(long first, long last) const;
  // Asks the processor for record n's bytes ahead of their use (a pass in an index's order
  // meets its records out of file order); a hint, nothing for a record outside the table.
  void prefetch(long n) const;

  // Each write below is one write of the bytes it changes; on failure the file is put
  // back as it was (as far as the disk lets us) and `failure` says why.
  // `bytes` is exactly the field's width.
  bool write_field(long n, int field, std::string_view bytes, Failure& failure);
  bool write_flag(long n, char flag, Failure& failure);
  // A blank record with the end mark in one write, then the count and date, then a sync.
  // Stale records past the count are cut off.
  bool append_blank(DbfDate date, Failure& failure);
  // Stamps the date when anything was written since the last sync, then syncs.
  bool sync(DbfDate date, Failure& failure);
  // Writes the live records to a new file beside this one, syncs and locks it and
  // renames it over this one. `replaced` tells whether the new file took the old one's
  // place (it may have, and still fail after: the folder could not be synced); when it
  // did not, the table is as it was. With `renumbered`, it is filled with the new number
  // of each old record n at [n], 0 for a record removed. With `leave_out`, the records it
  // holds true for (given the flag byte) are left out too, though this file never marks
  // them: the old table stays as it was until the new one takes its place whole.
  bool pack(DbfDate date, Failure& failure, bool& replaced,
            std::vector<uint32_t>* renumbered = nullptr,
            const std::function<bool(const char* record)>& leave_out = {});
  // An append whose records come before their count is known (an import's, as its rows are
  // checked): `begin_append` makes the new file beside this one, DbfAppend::add writes the
  // records into it where they will stand, and `finish_append` writes the header, this
  // file's records as they are then and the end mark around them, calls `before_rename`
  // (false gives up) and renames the new file over this one, as a pack does: afterwards the
  // table holds every record added or, when `replaced` is false, is as it was.
  std::unique_ptr<DbfAppend> begin_append(Failure& failure);
  bool finish_append(DbfAppend& append, DbfDate date, const std::function<bool()>& before_rename,
                     Failure& failure, bool& replaced);
  // Gives up the file, handing over its descriptor with the lock still on it; the table
  // can no longer be used.
  int release_lock();

 private:
  DbfFile(FileSystem& fs, std::string path, int fd, DbfLayout layout);
  bool map_for(uint64_t size);
  // Writes `header` and then the records `pieces` yields to a new file renamed over this
  // one, and takes it as this table with `count` records.
  bool replace(std::string header, uint32_t count, const std::vector<std::string_view>& pieces,
               Failure& failure, bool& replaced);
  // Writes `bytes` to the new file from `offset` on, in pieces of a megabyte.
  static bool write_pieces(FileReplacement& file, off_t offset, std::string_view bytes,
                           Failure& failure);
  // Ends the new file with the end mark, renames it over this one and takes it as this
  // table with `header` and `count` records.
  bool adopt(FileReplacement& file, std::string header, uint32_t count, Failure& failure,
             bool& replaced, const std::function<bool()>& before_rename = {});
  bool refuse_write(Failure& failure) const;
  // The opening once the file is open as `fd` (`held` its status): checked, mapped.
  static std::unique_ptr<DbfFile> open_descriptor(FileSystem& fs, const std::string& path,
                                                  Failure& failure, int fd, bool read_only,
                                                  const struct stat& held);
  void unmap();
  int write_header_bytes(size_t from, size_t to);
  bool state_language(Failure& failure);
  void stamp(DbfDate date);
  uint64_t record_offset(long n) const;
  // Takes on the whole records past the count up to the last that is not blank.
  void take_on_records();
  // Writes the count when the header's differs from ours (records taken on).
  int write_count_if_behind();

  FileSystem& fs_;
  std::string path_;
  int fd_ = -1;
  DbfLayout layout_;
  const char* map_ = nullptr;
  size_t map_length_ = 0;
  bool dirty_ = false;
  bool read_only_ = false;
  uint64_t size_ = 0;        // the file's size as we last knew it
  uint32_t disk_count_ = 0;  // the count its header holds
  dev_t device_ = 0;         // the file we hold
  ino_t inode_ = 0;
};

// The records of an append begun by DbfFile::begin_append, written into the new file at
// once where they will stand: after the header and the records the table held when it
// began. Given whole records, from one thread at a time. Dropped before finish_append, the
// new file goes.
class DbfAppend {
 public:
  // False when the write failed, with `failure` filled; nothing more is written then.
  bool add(std::string_view records, Failure& failure);
  bool failed() const { return failed_; }

 private:
  friend class DbfFile;
  DbfAppend(FileSystem& fs, const std::string& path, uint64_t start, long count)
      : file_(fs, path, FileReplacement::Links::follow, FileReplacement::Naming::at_commit),
        start_(start),
        count_(count) {}
  FileReplacement file_;
  uint64_t start_;      // where the first record added stands
  long count_;          // the records of the table then
  uint64_t added_ = 0;  // bytes
  bool failed_ = false;
};
