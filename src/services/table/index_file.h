// An index: the record numbers of a table in the order of one field, held in memory as
// four bytes a record, with the keys read from the table's own records when compared.
// Stored in a file of our own, written beside the old one and renamed over it.
//
// Index file:
//   OFFSET SIZE MEANING
//   0      8    "SPOOLNTX"
//   8      1    format version, 1
//   9      1    key type: the field's type when built (C N D L F M)
//   10     11   key field name, NUL-padded
//   21     3    zero
//   24     4    entry count n, little-endian
//   28     4    FNV-1a hash of the entries that follow
//   32     4n   record numbers in key order, little-endian
//
// Key order: bytes as stored, the whole field with its trailing blanks; numeric fields
// (N, F) by value. Equal keys keep the order they were added in: a build adds in record
// order, later additions go after their equals. Entries that name records the table no
// longer has (an old file) sort last in every search and are passed over by the table.
#pragma once
#ifndef SPOOL_TABLE_INTERNAL
#error "internal to the table service: include services/table/table.h"
#endif

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/dos/dos.h"
#include "services/dos/file_system.h"
#include "services/table/dbf_file.h"

class RecordIndex {
 public:
  RecordIndex(std::string path, int field, const FieldSpec& key);

  const std::string& path() const { return path_; }
  int field() const { return field_; }
  const FieldSpec& key() const { return key_; }
  bool numeric() const { return key_.type == 'N' || key_.type == 'F'; }
  size_t size() const { return entries_.size(); }
  long at(size_t position) const { return entries_[position]; }
  // Whether the entry names a record of the table.
  bool valid(const DbfFile& table, size_t position) const;

  // Every record of the table, in record order for equal keys.
  void build(const DbfFile& table);
  // The first position whose key is not below `key` (text: the field's bytes against
  // `key`; a field that begins with `key` is never below it).
  size_t lower_bound(const DbfFile& table, std::string_view key) const;
  size_t lower_bound(const DbfFile& table, double key) const;
  // Adds a record after its equals; returns its position.
  size_t insert(const DbfFile& table, long recno);
  // A record whose key was `old_key` and is now what the table holds: moved to stand
  // after its new equals; returns its position.
  size_t move(const DbfFile& table, long recno, std::string_view old_key);
  // The position of a record (its key as the table holds it), or size() when absent.
  size_t find(const DbfFile& table, long recno) const;

  // The file's bytes, and the entries read back from them.
  std::string file_bytes() const;
  void set_entries(std::vector<uint32_t> entries) {
    entries_ = std::move(entries);
    in_build_order_ = false;
  }
  // Whether the entries were made in the order `build` gives, as far as our own changes
  // go: so after a build, and after appends to it and moves of its last record; not after
  // a move of another, nor for entries read from a file. Only a hint: another program may
  // have rewritten keys in place since, which `holds_build_of` looks for.
  bool in_build_order() const { return in_build_order_; }
  // Whether the entries are, one for one, what `build` would make of the table's records as
  // they stand now: every record once, in key order, equal keys by record number. Proven
  // from the keys read anew (build_proof.cc); neither the file's size nor its times are
  // taken as proof, since other software rewrites records in place and may set times back.
  bool holds_build_of(const DbfFile& table) const;
  // After a pack: `kept[n]` is the new number of old record n, 0 for a record removed. The
  // order of the rest stays, so an index in build order is still what a build would make.
  void renumber(const std::vector<uint32_t>& kept);

  bool dirty = false;  // changed since written

 private:
  size_t find_with_key(const DbfFile& table, long recno, std::string_view key) const;
  std::string path_;
  int field_;
  FieldSpec key_;
  std::vector<uint32_t> entries_;
  bool in_build_order_ = false;
};

// Writes the index file (replacing any old one whole). False with `failure` filled;
// `replaced` tells whether the new file is in place all the same (its folder could not
// be synced after the rename).
bool write_index(FileSystem& fs, const RecordIndex& index, Failure& failure,
                 bool* replaced = nullptr);
// Whether the index's file holds exactly file_bytes() (false when it cannot be read).
bool index_file_holds(FileSystem& fs, const RecordIndex& index);
// Reads an index file and matches its key to a field of `table`. Null with `failure`
// filled (invalid data when the file is damaged or its key is not a field of the table).
std::unique_ptr<RecordIndex> read_index(FileSystem& fs, const std::string& path,
                                        const DbfFile& table, Failure& failure);
// Finds a field by name, any case; -1 when missing.
int find_field(const DbfFile& table, std::string_view name);
