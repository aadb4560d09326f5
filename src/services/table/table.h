// The table and index service: the whole face of it.
//
// Start here: one `Table` is the one work area. USE opens a .DBF table (any fields, any
// order; the ones the program does not know are carried along untouched); INDEX ON and
// SET INDEX TO give it an order; GO TOP, SKIP, SEEK and LOCATE move in that order; the
// field accessors read and write the current record. Past the last record stands the end
// position: EOF() is true, character fields read blank, numbers 0, writes go nowhere.
// The same holds with no table open.
//
// Every change reaches the file at once (one write per field or record); `sync()` makes
// it durable and is called at the end of each READ; appends and packs sync themselves.
// PACK and index files are written beside the old file and renamed over it. An open
// table holds an exclusive lock: a second program on it gets a sharing violation. The tape
// table is used with UseMode::hold_lock, so its lock lasts while other tables are in use.
// Programs that take no lock are watched for: before each statement the file is looked at
// (before writes and builds also the name), records appended meanwhile are taken on, and
// a file shortened or replaced under the table is reported as changed by another program
// (DOS error 33) and the table closed without another write. The files are reached through
// the file system of the `Dos` given.
//
// Text is kept in the table's code page, which its language byte names (code_page.h):
// read, written and compared as bytes. A table that names none has its byte set to code
// page 437 at the first write; any other byte is left as found.
//
// A file that cannot be opened, read or written calls the failure handler with the DOS
// error; when the handler returns (the user chose Ignore) the statement is dropped and
// the table goes on as it can: after a failed USE there is no table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/code_page.h"
#include "services/dos/dos.h"
#include "services/table/field_spec.h"

// A field the caller needs, checked by USE: missing, or of another type, is invalid data.
struct FieldNeed {
  std::string name;
  char type;
};

class DbfAppend;

// The records of an append begun by Table::begin_append.
class TableAppend {
 public:
  ~TableAppend();
  TableAppend(const TableAppend&) = delete;
  TableAppend& operator=(const TableAppend&) = delete;
  // Whole records (flag byte first), in as many pieces as the caller likes, from one thread
  // at a time; each goes to the disk at once. False once a write failed: `failure` says
  // why, nothing more is written, and commit_append gives up.
  bool add(std::string_view records);
  const Failure& failure() const { return failure_; }

 private:
  friend class Table;
  explicit TableAppend(std::unique_ptr<DbfAppend> append);
  std::unique_ptr<DbfAppend> append_;
  Failure failure_;  // the first write's that failed
};

using FailureHandler = std::function<void(const Failure&)>;

// How USE takes a table.
enum class UseMode {
  // For reading and writing, locked for as long as it is open.
  plain,
  // The same, and the lock outlives the table's closing: it is held through the USE of
  // other tables, taken back by the next USE of this file, and let go when another file is
  // used this way or the Table ends. So the tape table stays its data drive's.
  hold_lock,
  // For reading and writing where the file allows it, else for reading only: then every
  // write fails with access denied (reported), and nothing else does.
  read_if_read_only,
  // For reading only, without the lock, so that it works while a program has the table
  // open: every write fails with access denied (reported).
  read_shared,
};

class Table {
 public:
  // `dos` resolves file names and gives the last-update date; it must outlive the table.
  explicit Table(const Dos& dos);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  void set_failure_handler(FailureHandler handler);
  // Called at once and whenever the code page of the table in use changes (USE, close).
  void set_code_page_handler(std::function<void(CodePage)> handler);

  // USE name: closes the table in use with its indexes, opens the named table (".DBF"
  // added when the name has no extension), stands on its first record. `needs` lists
  // fields that must be present with the given types. False when it failed (reported).
  bool use(std::string_view name, const std::vector<FieldNeed>& needs = {},
           UseMode mode = UseMode::plain);
  // USE with no name: closes the table and its indexes.
  void close();
  bool is_open() const;
  // The host path of the open table ("" when none).
  std::string path() const;

  // INDEX ON key TO name: `key` is a field name, in any case ("title", "TNUM"). Closes
  // the open indexes, writes the index file (".NTX" added when the name has no
  // extension) over every record in record order, makes it the only index, GO TOP.
  // When the file cannot be written (reported) the index built stays in control all the
  // same; its file is written again with the next rebuild, pack or close.
  bool index_on(std::string_view key, std::string_view name);
  // SET INDEX TO name: opens an index file written by index_on (its key is recorded in
  // it) and adds it to the open indexes; the first one opened controls the order.
  // Entries naming records the table no longer has are passed over.
  bool set_index(std::string_view name);
  // SET INDEX TO with no name: closes the indexes; record order.
  void close_indexes();
  // REINDEX: rebuilds every open index from all records, then GO TOP. An index is not
  // sorted again when its entries are proven, from the keys the records hold now, to be
  // what the sort would give; what we or the file's times say is no proof of that.
  void reindex();

  void go_top();
  // GOTO n: stands on record n, whatever the order; outside 1..reccount() the end position.
  void go_to(long recno);
  void skip(long n = 1);
  bool eof() const;
  // SEEK: the first record whose controlling key begins with `key` (string equality:
  // every byte of `key`, trailing blanks included); else the end position. A number
  // key for a numeric index. With no index open it finds nothing: the end position.
  void seek(std::string_view key);
  void seek(double key);
  // LOCATE FOR field = value (string equality), from the current record on, in index
  // order: stands on the first record that holds it, else on the end position. From the
  // top it reads the records in file order (first_equal); `turn` runs every few thousand
  // records of that reading (a look for Alt-C). Nothing of it is remembered: each LOCATE
  // reads what the file holds when it runs.
  void locate_equal(int field, std::string_view value, const std::function<void()>& turn = {});
  // LOCATE FOR cond, the general form.
  void locate(const std::function<bool()>& cond);
  // GO TOP and LOCATE FOR field = value, for each of `fields`, all in one pass over the
  // table: for each field the record number that LOCATE would stand on, 0 where it would
  // reach the end position. The table does not move. `turn` runs every few thousand
  // records (a look for Alt-C).
  std::vector<long> first_equal(const std::vector<int>& fields, std::string_view value,
                                const std::function<void()>& turn = {});

  // APPEND BLANK: a new record, every field blank, current, its key in every open index.
  // When it fails the table stands at the end position, so the edits that follow go nowhere.
  void append_blank();
  // DELETE: marks the current record. Nothing hides a marked record.
  void delete_record();
  // DELETE FOR field = value over all records (string equality).
  void delete_equal(int field, std::string_view value);
  bool deleted() const;
  // PACK: removes the marked records, then REINDEX. The table as it stood is kept first
  // in the folder BACKUP beside it (services/table/backup.h; SPOOL_BACKUPS of them); when no
  // backup can be made, that is reported and nothing is packed.
  void pack();
  // DELETE FOR field = value and PACK as one step: the new table leaves out the marked
  // records and those that hold the value, and the old one is never marked, so that a
  // kill or a failure leaves the table exactly as before or exactly as after.
  void pack_without(int field, std::string_view value);
  // Makes every write so far durable (fsync).
  void sync();

  // ERASE name: deletes a file; a missing file is not reported.
  void erase(std::string_view name);

  long recno() const;     // 1-based; reccount()+1 at the end position
  long reccount() const;  // the records the header counts

  // Fields, by position (as in the file) or name (any case; -1 when missing).
  int field_count() const;
  int field(std::string_view name) const;
  const FieldSpec& field_spec(int field) const;
  // A character field's bytes, its full width (blanks at the end position); for other
  // types the stored text.
  std::string text(int field) const;
  std::string text(std::string_view name) const { return text(field(name)); }
  // A field's bytes in the current record, without a copy; valid until the table is
  // written to or closed. Empty at the end position.
  std::string_view bytes(int field) const;
  // Record n's field bytes without moving the table (1..reccount(); empty outside), and
  // whether it is marked. Only reads, so several threads may call them at once.
  std::string_view bytes_of(long recno, int field) const;
  bool deleted_at(long recno) const;
  // Record n's bytes, the flag byte first, without a copy (1..reccount(); empty outside),
  // and where a field starts within them: a search along many fields at once.
  std::string_view record_bytes(long recno) const;
  // Records first..last, one after another as the file holds them (record_length() bytes
  // each), without a copy; empty unless 1 <= first <= last <= reccount().
  std::string_view records_bytes(long first, long last) const;
  size_t field_offset(int field) const;
  // The header's language driver byte (0x01 code page 437, 0x57 or 0x03 Windows 1252,
  // 0x02 code page 850); 0 when no table is open.
  unsigned char language_driver() const;
  // The bytes a record of this table takes (the flag byte and every field).
  size_t record_length() const;
  // Appends whole records all at once, their count known only at the end (an import's,
  // given as its rows are checked): `begin_append` makes the new table beside the old file
  // (null when it cannot, reported), TableAppend::add writes the records into it where
  // they will stand, and `commit_append` writes the table's own records (as the file holds
  // them then), the count and the end mark around them, syncs, calls `before_rename`
  // (false gives up) and renames it over the old file, so afterwards the table holds
  // every one of them or none. The table as it was is kept as a backup first
  // (services/table/backup.h); no backup, no append. Closes the indexes, GO TOP. An
  // append dropped uncommitted leaves the table as it was and nothing beside it.
  std::unique_ptr<TableAppend> begin_append();
  bool commit_append(TableAppend& append, const std::function<bool()>& before_rename = {});
  // The same in code page 437, the printer's: each letter 437 lacks as its nearest text,
  // the width kept (code_page.h).
  std::string text_437(int field) const;
  std::string text_437(std::string_view name) const { return text_437(field(name)); }
  // text_437(field) put at the end of `out`: no copy of its own where the table is in
  // code page 437 already (a print job's lines, built in one buffer).
  void append_437(int field, std::string& out) const;
  // The code page of the open table's text (437 when none is open).
  CodePage code_page() const;
  // A numeric field's value (VAL of the stored text; 0 at the end position).
  double number(int field) const;
  double number(std::string_view name) const { return number(field(name)); }
  // Writes a field of the current record (padded or cut to the width, numbers right-
  // aligned, asterisks when too wide). The open indexes follow when the record is left.
  void put(int field, std::string_view value);
  void put(int field, double value);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
