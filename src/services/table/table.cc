#include "services/table/table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>

#include "common/values.h"
#include "services/dos/file_system.h"
#include "services/table/backup.h"
#include "services/table/dbf_file.h"
#include "services/table/index_file.h"
#include "services/table/scan_memory.h"

namespace {

// "B:KESTREL" becomes "B:KESTREL.NTX"; a name that has an extension keeps it.
std::string with_extension(std::string_view name, std::string_view extension) {
  const size_t base = name.find_last_of(":/\\");
  const std::string_view last = base == std::string_view::npos ? name : name.substr(base + 1);
  std::string result(name);
  if (last.find('.') == std::string_view::npos) result += extension;
  return result;
}

bool begins_with(std::string_view text, std::string_view key) {
  return text.size() >= key.size() && text.compare(0, key.size(), key) == 0;
}

const FieldSpec kNoField;

// Builds an index over every record; false when there is not memory enough for it (a
// header may claim billions of records), and the index is then unusable.
bool build_within_memory(RecordIndex& index, const DbfFile& table) {
  try {
    index.build(table);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

Failure out_of_memory(const std::string& path) { return Failure{8, path, ""}; }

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

}  // namespace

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
  ScanMemory scans;  // forgotten at every write and every change of table or order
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
  // where it would change nothing: an index whose entries are what a build makes of the
  // table as it stands (built, then only appended to) keeps them, and its file is written
  // again only when it does not hold them, so the entries and the file are a rebuild's.
  bool reindex_indexes(Failure& failure) {
    for (auto& index : indexes) {
      if (index->in_build_order() && index->size() == static_cast<size_t>(count())) {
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
  // costs a host call, and a pass over the table skips once a record.
  std::chrono::steady_clock::time_point looked;
  void current_in_a_pass() {
    if (table && std::chrono::steady_clock::now() - looked > std::chrono::milliseconds(5))
      current(false);
  }

  // Before a statement: takes on what another program appended meanwhile (into the open
  // indexes too), or, when it changed the file in a way the table cannot follow, reports
  // it and drops the table, writing nothing more to that file (the next USE opens what is
  // at the name now). Reads check the file's size and count; writes and builds (`name`)
  // also that the name still names the file. False when there is no table (any more).
  bool current(bool name) {
    if (!table) return false;
    looked = std::chrono::steady_clock::now();
    Failure failure;
    const long before = table->count();
    switch (table->look(name, failure)) {
      case DbfFile::Outside::nothing:
        return true;
      case DbfFile::Outside::grew: {
        scans.forget();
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
    scans.forget();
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

  // What both closings do first: the pass left, the scan forgotten, the indexes written
  // (when their files are due) and dropped. Sets `failed` and `failure` when a write failed.
  void drop_indexes(Failure& failure, bool& failed) {
    leave();
    scans.forget();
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
      scans.forget();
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
    scans.forget();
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

Table::Table(const Dos& dos) : impl_(std::make_unique<Impl>(dos)) {}

Table::~Table() {
  // No report can be answered any more.
  impl_->handler = nullptr;
  impl_->close();
  impl_->let_go();
}

void Table::set_failure_handler(FailureHandler handler) { impl_->handler = std::move(handler); }

bool Table::use(std::string_view name, const std::vector<FieldNeed>& needs, UseMode mode) {
  Impl& t = *impl_;
  t.close();
  auto path = t.resolve(with_extension(name, ".DBF"));
  if (!path) {
    if (mode == UseMode::hold_lock) t.let_go();
    return false;
  }
  const int held = mode == UseMode::hold_lock ? t.take_held(*path) : -1;
  Failure failure;
  auto table = DbfFile::open(t.fs, *path, failure, held, mode == UseMode::read_if_read_only,
                             mode == UseMode::read_shared);
  if (!table) {
    t.report(failure);
    return false;
  }
  for (const FieldNeed& need : needs) {
    const int field = find_field(*table, need.name);
    if (field < 0 || table->field_spec(field).type != need.type) {
      t.report(
          Failure{13, *path, "field " + need.name + (field < 0 ? " missing" : " of another type")});
      return false;
    }
  }
  t.table = std::move(table);
  t.hold_lock = mode == UseMode::hold_lock;
  t.recno = 1;
  t.page_changed();
  return true;
}

void Table::set_code_page_handler(std::function<void(CodePage)> handler) {
  impl_->page_handler = std::move(handler);
  if (impl_->page_handler) impl_->page_handler(impl_->page);
}

void Table::close() { impl_->close(); }

bool Table::is_open() const { return impl_->table != nullptr; }

std::string Table::path() const { return impl_->table ? impl_->table->path() : ""; }

bool Table::index_on(std::string_view key, std::string_view name) {
  Impl& t = *impl_;
  if (!t.current(true)) return false;
  t.leave();
  auto path = t.resolve(with_extension(name, ".NTX"));
  if (!path) return false;
  const int field = find_field(*t.table, key);
  if (field < 0) {
    t.report(Failure{13, *path, "no field " + std::string(key) + " to index on"});
    return false;
  }
  auto index = std::make_unique<RecordIndex>(*path, field, t.table->field_spec(field));
  if (!build_within_memory(*index, *t.table)) {
    t.report(out_of_memory(*path));
    return false;
  }
  Failure failure;
  bool replaced = false;
  const bool written = write_index(t.fs, *index, failure, &replaced);
  // An index whose file could not be written still controls the order: SEEK and the
  // rebuilds work on it, and the file is tried again whenever the index is written.
  t.note_written(*index, replaced);
  t.close_indexes();
  t.indexes.push_back(std::move(index));
  t.go_top();
  if (!written) t.report(failure);
  return written;
}

bool Table::set_index(std::string_view name) {
  Impl& t = *impl_;
  if (!t.current(false)) return false;
  t.leave();
  auto path = t.resolve(with_extension(name, ".NTX"));
  if (!path) return false;
  Failure failure;
  auto index = t.take_unwritten(*path);
  if (!index) index = read_index(t.fs, *path, *t.table, failure);
  if (!index) {
    t.report(failure);
    return false;
  }
  t.scans.forget();
  t.indexes.push_back(std::move(index));
  if (t.indexes.size() == 1) t.go_top();
  return true;
}

void Table::close_indexes() { impl_->close_indexes(); }

void Table::reindex() {
  Impl& t = *impl_;
  if (!t.current(true)) return;
  t.leave();
  t.scans.forget();
  Failure failure;
  bool failed = !t.reindex_indexes(failure);
  t.write_indexes(failure, failed);
  t.go_top();
  if (failed) t.report(failure);
}

void Table::go_top() {
  impl_->current(false);
  impl_->go_top();
}

void Table::go_to(long recno) {
  Impl& t = *impl_;
  t.current(false);
  t.leave();
  if (!t.table) return;
  if (recno < 1 || recno > t.count()) return t.stand_at_end();
  t.recno = recno;
  // A record an old index lacks stands outside the order: a skip from it ends.
  if (t.control()) t.position = t.control()->find(*t.table, recno);
}

void Table::skip(long n) {
  impl_->current_in_a_pass();
  impl_->skip(n);
}

bool Table::eof() const { return impl_->at_end(); }

// Without an index there is no order to seek in: the end position, never the record the
// table happened to stand on (which a caller would take for the one sought).
void Table::seek(std::string_view key) {
  Impl& t = *impl_;
  if (!t.current(false)) return;
  RecordIndex* index = t.control();
  if (!index || index->numeric()) return seek(val(key));
  t.leave();
  t.stand_at_position(index->lower_bound(*t.table, key));
  if (!t.at_end() && !begins_with(t.table->field_bytes(t.recno, index->field()), key))
    t.stand_at_end();
}

void Table::seek(double key) {
  Impl& t = *impl_;
  if (!t.current(false)) return;
  RecordIndex* index = t.control();
  t.leave();
  if (!index || !index->numeric()) return t.stand_at_end();
  t.stand_at_position(index->lower_bound(*t.table, key));
  if (!t.at_end() && val(t.table->field_bytes(t.recno, index->field())) != key) t.stand_at_end();
}

void Table::locate_equal(int field, std::string_view value, const std::function<void()>& turn) {
  Impl& t = *impl_;
  t.current(false);  // a change from outside makes the table forget its scan
  t.leave();
  if (!t.valid_field(field)) {
    if (t.table) t.stand_at_end();
    return;
  }
  if (t.at_top() && t.table->field_spec(field).type == 'C') {
    // From the top, one scan over every character field answers this LOCATE and those
    // that follow for the same value, until the next write.
    std::vector<int> text_fields;
    for (int f = 0; f < t.table->field_count(); ++f)
      if (t.table->field_spec(f).type == 'C') text_fields.push_back(f);
    const long found = t.scans.first(field, value, text_fields, [&](const std::vector<int>& f) {
      return first_equal(f, value, turn);
    });
    return go_to(found);
  }
  locate([&] { return t.equal(field, value); });
}

void Table::locate(const std::function<bool()>& cond) {
  Impl& t = *impl_;
  t.current(false);
  t.leave();
  if (!t.table) return;
  while (!t.at_end() && !cond()) t.skip(1);
}

// The records are read once, in record order (the order of the file, which is far faster
// to read than the order of an index); for each field the match that stands first in the
// controlling order is kept, which is the record a LOCATE from the top stops on.
std::vector<long> Table::first_equal(const std::vector<int>& fields, std::string_view value,
                                     const std::function<void()>& turn) {
  Impl& t = *impl_;
  t.current(false);
  t.leave();
  std::vector<long> first(fields.size(), 0);
  if (!t.table) return first;
  constexpr uint32_t kNowhere = UINT32_MAX;
  const long count = t.count();
  // Each record's place in the order; a record the order passes over has none.
  std::vector<uint32_t> place;
  if (const RecordIndex* index = t.control()) {
    try {
      place.assign(static_cast<size_t>(count) + 1, kNowhere);
    } catch (const std::bad_alloc&) {
      t.report(out_of_memory(t.table->path()));
      return first;
    }
    for (size_t at = index->size(); at-- > 0;)
      if (index->valid(*t.table, at)) place[index->at(at)] = static_cast<uint32_t>(at);
  }
  struct Sought {
    size_t k;  // into `fields`
    FieldTest test;
  };
  std::vector<Sought> sought;
  for (size_t k = 0; k < fields.size(); ++k)
    if (t.valid_field(fields[k])) sought.push_back({k, FieldTest(*t.table, fields[k], value)});
  std::vector<uint32_t> best(fields.size(), kNowhere);
  for (long n = 1; n <= count; ++n) {
    if (turn && n % 4096 == 0) turn();
    const uint32_t at = place.empty() ? static_cast<uint32_t>(n) : place[static_cast<size_t>(n)];
    if (at == kNowhere) continue;
    const char* record = t.table->record(n);
    for (const Sought& f : sought) {
      if (at < best[f.k] && f.test(record)) {
        best[f.k] = at;
        first[f.k] = n;
      }
    }
  }
  return first;
}

void Table::append_blank() {
  Impl& t = *impl_;
  if (!t.current(true)) return;
  t.leave();
  t.scans.forget();
  Failure failure;
  if (!t.table->append_blank(t.today(), failure)) {
    // No new record to stand on: what the caller edits next goes nowhere, rather than into
    // the record it stood on before.
    t.drop_if_unmapped();
    t.stand_at_end();
    t.report(failure);
    return;
  }
  t.recno = t.count();
  for (size_t i = 0; i < t.indexes.size(); ++i) {
    const size_t at = t.indexes[i]->insert(*t.table, t.recno);
    if (i == 0) t.position = at;
  }
}

void Table::delete_record() {
  Impl& t = *impl_;
  if (!t.current(true) || t.at_end()) return;
  t.scans.forget();
  Failure failure;
  if (!t.table->write_flag(t.recno, '*', failure)) t.report(failure);
}

void Table::delete_equal(int field, std::string_view value) {
  Impl& t = *impl_;
  t.current(true);
  t.leave();
  if (!t.table) return;
  t.scans.forget();
  Failure failure;
  bool failed = false;
  if (t.valid_field(field)) {
    const FieldTest equal(*t.table, field, value);
    for (long n = 1; n <= t.count() && !failed; ++n) {
      const char* record = t.table->record(n);
      if (equal(record) && *record != '*') failed = !t.table->write_flag(n, '*', failure);
    }
  }
  t.stand_at_end();
  if (failed) t.report(failure);
}

bool Table::deleted() const {
  const Impl& t = *impl_;
  return !t.at_end() && *t.table->record(t.recno) == '*';
}

void Table::pack() { pack_without(-1, {}); }

void Table::pack_without(int field, std::string_view value) {
  Impl& t = *impl_;
  if (!t.current(true)) return;
  t.leave();
  t.scans.forget();
  Failure failure;
  TableBackup backup(t.fs, t.table->path(), t.dos.backups());
  if (!backup.make(t.dos.now(), failure)) return t.report(failure);
  std::function<bool(const char*)> leave_out;
  std::optional<FieldTest> equal;
  if (t.valid_field(field)) {
    equal.emplace(*t.table, field, value);
    leave_out = [&equal](const char* record) { return (*equal)(record); };
  }
  // The new number of each record that stays, for the indexes that need no sort for it.
  const bool renumber = std::any_of(t.indexes.begin(), t.indexes.end(),
                                    [](const auto& index) { return index->in_build_order(); });
  std::vector<uint32_t> kept;
  bool replaced = false;
  bool packed = false;
  try {
    packed = t.table->pack(t.today(), failure, replaced, renumber ? &kept : nullptr, leave_out);
  } catch (const std::bad_alloc&) {
    failure = out_of_memory(t.table->path());  // before anything was written
  }
  if (replaced) backup.keep();
  if (!replaced || !t.table->mapped()) {
    // Nothing was replaced, and the table stands as it was; or it cannot be read.
    t.drop_if_unmapped();
    t.report(failure);
    return;
  }
  // The records are renumbered: the indexes are rebuilt whatever else went wrong. One in
  // build order keeps its order with the new numbers, which is what a build would give.
  bool failed = !packed;
  for (auto& index : t.indexes) {
    if (index->in_build_order()) {
      index->renumber(kept);
    } else if (!build_within_memory(*index, *t.table)) {
      if (!failed) failure = out_of_memory(index->path());
      failed = true;
      t.indexes.clear();
      break;
    }
  }
  t.write_indexes(failure, failed);
  t.go_top();
  if (failed) t.report(failure);
}

void Table::sync() {
  Impl& t = *impl_;
  if (!t.current(true)) return;
  Failure failure;
  if (!t.table->sync(t.today(), failure)) t.report(failure);
}

void Table::erase(std::string_view name) {
  Impl& t = *impl_;
  auto path = t.resolve(name);
  if (!path) return;
  if (t.fs.unlink(*path) != 0 && errno != ENOENT) t.report(host_failure(errno, *path, "erase"));
}

long Table::recno() const { return impl_->table ? impl_->recno : 0; }

long Table::reccount() const { return impl_->count(); }

int Table::field_count() const { return impl_->table ? impl_->table->field_count() : 0; }

int Table::field(std::string_view name) const {
  return impl_->table ? find_field(*impl_->table, name) : -1;
}

const FieldSpec& Table::field_spec(int field) const {
  return impl_->valid_field(field) ? impl_->table->field_spec(field) : kNoField;
}

std::string Table::text(int field) const {
  const Impl& t = *impl_;
  if (!t.valid_field(field)) return "";
  if (t.at_end()) return std::string(static_cast<size_t>(t.table->field_spec(field).width), ' ');
  return std::string(t.table->field_bytes(t.recno, field));
}

std::string_view Table::bytes(int field) const {
  const Impl& t = *impl_;
  if (!t.valid_field(field) || t.at_end()) return {};
  return t.table->field_bytes(t.recno, field);
}

std::string_view Table::bytes_of(long recno, int field) const {
  const Impl& t = *impl_;
  if (!t.valid_field(field) || recno < 1 || recno > t.count()) return {};
  return t.table->field_bytes(recno, field);
}

std::string_view Table::record_bytes(long recno) const {
  const Impl& t = *impl_;
  if (!t.table || recno < 1 || recno > t.count()) return {};
  return {t.table->record(recno), record_length()};
}

size_t Table::field_offset(int field) const {
  return impl_->valid_field(field) ? impl_->table->offset(field) : 0;
}

bool Table::deleted_at(long recno) const {
  const Impl& t = *impl_;
  return t.table && recno >= 1 && recno <= t.count() && *t.table->record(recno) == '*';
}

unsigned char Table::language_driver() const { return impl_->table ? impl_->table->language() : 0; }

size_t Table::record_length() const {
  const Impl& t = *impl_;
  if (!t.table || t.table->field_count() == 0) return 0;
  const int last = t.table->field_count() - 1;
  return t.table->offset(last) + static_cast<size_t>(t.table->field_spec(last).width);
}

bool Table::append_records(long count, const RecordSource& source) {
  Impl& t = *impl_;
  if (!t.table) return false;
  t.close_indexes();
  Failure failure;
  TableBackup backup(t.fs, t.table->path(), t.dos.backups());
  if (!backup.make(t.dos.now(), failure)) {
    t.report(failure);
    return false;
  }
  bool replaced = false;
  const bool appended = t.table->append_all(count, source, t.today(), failure, replaced);
  if (!replaced) {
    t.report(failure);
    return false;
  }
  backup.keep();
  t.drop_if_unmapped();
  t.go_top();
  if (!appended) t.report(failure);
  return appended;
}
std::string Table::text_437(int field) const {
  if (code_page() == CodePage::cp437) return text(field);
  return to_cp437(code_page(), text(field));
}

void Table::append_437(int field, std::string& out) const {
  if (code_page() != CodePage::cp437) {
    out += text_437(field);
    return;
  }
  const Impl& t = *impl_;
  if (!t.valid_field(field)) return;
  if (t.at_end())
    out.append(static_cast<size_t>(t.table->field_spec(field).width), ' ');
  else
    out += t.table->field_bytes(t.recno, field);
}

CodePage Table::code_page() const { return impl_->page; }

double Table::number(int field) const {
  const Impl& t = *impl_;
  if (!t.valid_field(field) || t.at_end()) return 0;
  return val(t.table->field_bytes(t.recno, field));
}

void Table::put(int field, std::string_view value) {
  Impl& t = *impl_;
  if (t.at_end() || !t.valid_field(field)) return;
  t.write(field, t.stored(field, value));
}

void Table::put(int field, double value) {
  Impl& t = *impl_;
  if (t.at_end() || !t.valid_field(field)) return;
  t.write(field, t.stored(field, value));
}
