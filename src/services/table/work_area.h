// The work area behind the table's face (table.h): the open table file, its indexes, where
// it stands, and the steps the face's statements are made of. The face's statements are
// split by what they do: table.cc opens tables and indexes and moves and finds in them,
// table_changes.cc appends, deletes, packs and syncs, table_fields.cc reads and writes the
// fields of the current record. Every step here keeps the promises of table.h: a step that
// meets a file changed by another program drops the table without another write, and
// every failure goes to the failure handler.
#pragma once
#ifndef SPOOL_TABLE_INTERNAL
#error "internal to the table service: include services/table/table.h"
#endif

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/values.h"
#include "services/dos/file_system.h"
#include "services/table/dbf_file.h"
#include "services/table/index_file.h"
#include "services/table/table.h"

inline bool begins_with(std::string_view text, std::string_view key) {
  return text.size() >= key.size() && text.compare(0, key.size(), key) == 0;
}

// Builds an index over every record; false when there is not memory enough for it (a
// header may claim billions of records), and the index is then unusable.
inline bool build_within_memory(RecordIndex& index, const DbfFile& table) {
  try {
    index.build(table);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

inline Failure out_of_memory(const std::string& path) { return Failure{8, path, ""}; }

// field = value on a record's bytes, the comparison of LOCATE and DELETE FOR (string
// equality; numbers by value), made once for a pass over many records.
class FieldTest {
 public:
  FieldTest(const DbfFile& table, int field, std::string_view value)
      : value_(value),
        offset_(table.offset(field)),
        width_(static_cast<size_t>(table.field_spec(field).width)),
        numeric_(table.field_spec(field).type == 'N' || table.field_spec(field).type == 'F'),
        number_(val(value)) {}

  // `record` points at the record's flag byte.
  bool operator()(const char* record) const {
    const char* text = record + offset_;
    if (numeric_) return val(std::string_view(text, width_)) == number_;
    return value_.size() <= width_ &&
           (value_.empty() ||
            (text[0] == value_[0] && std::memcmp(text, value_.data(), value_.size()) == 0));
  }

 private:
  std::string_view value_;
  size_t offset_, width_;
  bool numeric_;
  double number_;
};

struct Table::Impl {
  explicit Impl(const Dos& d) : dos(d), fs(d.file_system()) {}

  const Dos& dos;
  FileSystem& fs;
  FailureHandler handler;
  std::function<void(CodePage)> page_handler;
  CodePage page = CodePage::cp437;  // of the table in use
  std::unique_ptr<DbfFile> table;
  std::vector<std::unique_ptr<RecordIndex>> indexes;  // the first controls the order
  long recno = 0;       // the current record; count + 1 at the end position
  size_t position = 0;  // its entry in the controlling index
  // Keys of the current record as they were when it was first written to, one per index.
  bool touched = false;
  std::vector<std::string> old_keys;
  // Indexes whose file could not be written, by table and index file: SET INDEX TO takes
  // such an index back, built afresh, rather than a file that is missing or older than
  // the table.
  struct Unwritten {
    std::string table_path, index_path, key;
  };
  std::vector<Unwritten> unwritten;
  // The open table was used with UseMode::hold_lock; `held` is the descriptor, still
  // locked, of such a table once closed, and `held_path` its name.
  bool hold_lock = false;
  int held = -1;
  std::string held_path;

  void let_go() {
    if (held >= 0) fs.close(held);
    held = -1;
    held_path.clear();
  }

  // The held descriptor when it is the file now at `path`, taken out of `held`; else -1,
  // with any held lock let go.
  int take_held(const std::string& path) {
    struct stat was = {};
    struct stat now = {};
    const bool same = held >= 0 && path == held_path && fs.fstat(held, was) == 0 &&
                      fs.stat(path, now) == 0 && was.st_dev == now.st_dev &&
                      was.st_ino == now.st_ino;
    if (!same) {
      let_go();
      return -1;
    }
    const int fd = held;
    held = -1;
    held_path.clear();
    return fd;
  }

  void report(const Failure& failure) {
    if (handler) handler(failure);
  }

  // Tells the handler when the code page of the table in use has changed.
  void page_changed() {
    const CodePage now = table ? code_page_of_language(table->language()) : CodePage::cp437;
    if (now == page) return;
    page = now;
    if (page_handler) page_handler(page);
  }

  DbfDate today() const {
    const Clock c = dos.now();
    return {c.year, c.month, c.day};
  }

  std::optional<std::string> resolve(std::string_view name) {
    Failure failure;
    auto path = dos.resolve(name, failure);
    if (!path) report(failure);
    return path;
  }

  long count() const { return table ? table->count() : 0; }
  // Standing where GO TOP stands.
  bool at_top() const {
    if (!table) return false;
    const RecordIndex* index = control();
    if (!index) return recno == 1;
    size_t first = 0;
    while (first < index->size() && !index->valid(*table, first)) ++first;
    return position == first && recno == (first < index->size() ? index->at(first) : count() + 1);
  }
  bool at_end() const { return !table || recno < 1 || recno > count(); }
  bool valid_field(int field) const { return table && field >= 0 && field < table->field_count(); }
  RecordIndex* control() const { return indexes.empty() ? nullptr : indexes.front().get(); }

  // Standing places ----------------------------------------------------------------

  void stand_at_end() {
    recno = count() + 1;
    if (control()) position = control()->size();
  }

  // The first entry at or after `from` that names a record of the table.
  void stand_at_position(size_t from) {
    RecordIndex* index = control();
    while (from < index->size() && !index->valid(*table, from)) ++from;
    position = from;
    recno = from < index->size() ? index->at(from) : count() + 1;
    // A pass in the index's order goes from record to record across the whole file: the
    // record a few places on is fetched now, so that it is in the cache when reached.
    constexpr size_t ahead = 8;
    if (from + ahead < index->size()) table->prefetch(index->at(from + ahead));
  }

  void go_top() {
    leave();
    if (!table) return;
    if (control()) {
      stand_at_position(0);
    } else {
      recno = 1;  // the end position when the table is empty
    }
  }

  void skip(long n) {
    leave();
    if (!table) return;
    if (!control()) {
      // Before the first record stands on the first; past the last, at the end.
      if (n < 0)
        recno = n < 1 - recno ? 1 : recno + n;
      else
        recno = n > count() - recno ? count() + 1 : recno + n;
      return;
    }
    RecordIndex& index = *control();
    size_t at = position;
    for (; n > 0 && at < index.size(); --n) {
      ++at;
      while (at < index.size() && !index.valid(*table, at)) ++at;
    }
    for (; n < 0; ++n) {
      size_t back = at;
      while (back > 0 && !index.valid(*table, back - 1)) --back;
      if (back == 0) {
        stand_at_position(0);
        return;
      }
      at = back - 1;
    }
    stand_at_position(at);
  }

  // Rebuilds every open index; when memory runs out they are all closed (a half-built one
  // would mislead SEEK) and false is returned with `failure` filled. The sort is left out
  // where it would change nothing: an index whose entries are proven, from the keys as the
  // records hold them now, to be what a build makes of the table keeps them, and its file
  // is written again only when it does not hold them, so the entries and the file are a
  // rebuild's. What we did to the table is no proof: another program may have rewritten
  // a key in place meanwhile.
  bool rebuild_indexes(Failure& failure) {
    for (auto& index : indexes) {
      if (index->holds_build_of(*table)) {
        if (!index->dirty && !index_file_holds(fs, *index)) index->dirty = true;
        continue;
      }
      if (build_within_memory(*index, *table)) continue;
      failure = out_of_memory(index->path());
      indexes.clear();
      touched = false;
      return false;
    }
    return true;
  }

  // Leaving the current record: the indexes take its new keys.
  void leave() {
    if (!touched) return;
    touched = false;
    if (at_end()) return;
    for (size_t i = 0; i < indexes.size(); ++i) {
      RecordIndex& index = *indexes[i];
      if (table->field_bytes(recno, index.field()) == old_keys[i]) continue;
      const size_t at = index.move(*table, recno, old_keys[i]);
      index.dirty = true;
      if (i == 0) position = at;
    }
  }

  void touch() {
    if (touched) return;
    touched = true;
    old_keys.clear();
    for (auto& index : indexes) old_keys.emplace_back(table->field_bytes(recno, index->field()));
  }

  // Files --------------------------------------------------------------------------

  // A skip looks at the file only when a while has passed since the last look: a look
  // costs a host call, and a pass over the table skips once a record. The while is told by
  // the system's coarse clock (a few milliseconds fine), which costs a skip less to read.
  static long long coarse_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  }
  long long looked = 0;
  void current_in_a_pass() {
    if (table && coarse_ms() - looked > 5) current(false);
  }

  // Before a statement: takes on what another program appended meanwhile (into the open
  // indexes too), or, when it changed the file in a way the table cannot follow, reports
  // it and drops the table, writing nothing more to that file (the next USE opens what is
  // at the name now). Reads check the file's size and count; writes and builds (`name`)
  // also that the name still names the file. False when there is no table (any more).
  bool current(bool name) {
    if (!table) return false;
    looked = coarse_ms();
    Failure failure;
    const long before = table->count();
    switch (table->look(name, failure)) {
      case DbfFile::Outside::nothing:
        return true;
      case DbfFile::Outside::grew: {
        const bool was_at_end = recno > before;
        for (auto& index : indexes)
          for (long n = before + 1; n <= table->count(); ++n) index->insert(*table, n);
        if (was_at_end) {
          stand_at_end();
        } else if (control()) {
          position = control()->find(*table, recno);
        }
        return true;
      }
      case DbfFile::Outside::changed:
        break;
    }
    indexes.clear();
    table.reset();
    hold_lock = false;
    recno = 0;
    position = 0;
    touched = false;
    page_changed();
    report(failure);
    return false;
  }

  // Writes the indexes that changed since they were written; the first failure is kept.
  void write_indexes(Failure& failure, bool& failed) {
    for (auto& index : indexes) {
      if (!index->dirty) continue;
      Failure f;
      bool replaced = false;
      const bool written = write_index(fs, *index, f, &replaced);
      note_written(*index, replaced);
      if (!written && !failed) {
        failure = f;
        failed = true;
      }
    }
  }

  // Whether an index's file now holds it.
  void note_written(RecordIndex& index, bool replaced) {
    index.dirty = !replaced;
    const auto same = [&](const Unwritten& u) {
      return u.table_path == table->path() && u.index_path == index.path();
    };
    unwritten.erase(std::remove_if(unwritten.begin(), unwritten.end(), same), unwritten.end());
    if (!replaced)
      unwritten.push_back({table->path(), index.path(), table->field_spec(index.field()).name});
  }

  // The index of `path` whose file could not be written, built anew; null when there is none.
  std::unique_ptr<RecordIndex> take_unwritten(const std::string& path) {
    for (const Unwritten& u : unwritten) {
      if (u.table_path != table->path() || u.index_path != path) continue;
      const int field = find_field(*table, u.key);
      if (field < 0) return nullptr;
      auto index = std::make_unique<RecordIndex>(path, field, table->field_spec(field));
      if (!build_within_memory(*index, *table)) return nullptr;
      index->dirty = true;
      return index;
    }
    return nullptr;
  }

  // What both closings do first: the pass left, the indexes written
  // (when their files are due) and dropped. Sets `failed` and `failure` when a write failed.
  void drop_indexes(Failure& failure, bool& failed) {
    leave();
    write_indexes(failure, failed);
    indexes.clear();
    touched = false;
  }

  void close_indexes() {
    if (!indexes.empty() && !current(true)) return;
    Failure failure;
    bool failed = false;
    drop_indexes(failure, failed);
    if (failed) report(failure);
  }

  void close() {
    if (table && !current(true)) return;
    Failure failure;
    bool failed = false;
    drop_indexes(failure, failed);
    if (table && !table->sync(today(), failure) && !failed) failed = true;
    if (table && hold_lock) {
      let_go();
      held_path = table->path();
      held = table->release_lock();
    }
    hold_lock = false;
    table.reset();
    recno = 0;
    position = 0;
    page_changed();
    if (failed) report(failure);
  }

  // After a write that could not renew the file's mapping, the table cannot be read.
  void drop_if_unmapped() {
    if (table && !table->mapped()) {
      indexes.clear();
      table.reset();
      recno = 0;
      touched = false;
      page_changed();
    }
  }

  // Fields -------------------------------------------------------------------------

  std::string stored(int field, std::string_view value) const {
    const FieldSpec& desc = table->field_spec(field);
    if (desc.type == 'N' || desc.type == 'F') return str(val(value), desc.width, desc.decimals);
    std::string bytes(value.substr(0, static_cast<size_t>(desc.width)));
    bytes.resize(static_cast<size_t>(desc.width), ' ');
    return bytes;
  }

  std::string stored(int field, double value) const {
    const FieldSpec& desc = table->field_spec(field);
    const bool numeric = desc.type == 'N' || desc.type == 'F';
    std::string text = str(value, desc.width, numeric ? desc.decimals : 0);
    if (!numeric) {
      // A number in a text field stands as its digits, from the left.
      const size_t first = text.find_first_not_of(' ');
      text = first == std::string::npos ? "" : text.substr(first);
      text.resize(static_cast<size_t>(desc.width), ' ');
    }
    return text;
  }

  void write(int field, const std::string& bytes) {
    if (!current(true) || at_end() || !valid_field(field)) return;
    touch();
    Failure failure;
    if (!table->write_field(recno, field, bytes, failure)) report(failure);
  }

  bool equal(int field, std::string_view value) const { return equal_at(recno, field, value); }

  bool equal_at(long n, int field, std::string_view value) const {
    const FieldSpec& desc = table->field_spec(field);
    const std::string_view text = table->field_bytes(n, field);
    if (desc.type == 'N' || desc.type == 'F') return val(text) == val(value);
    return begins_with(text, value);
  }
};
