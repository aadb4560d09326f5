#include "services/table/table.h"

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/values.h"
#include "services/table/work_area.h"

namespace {

// "B:KESTREL" becomes "B:KESTREL.NTX"; a name that has an extension keeps it.
std::string with_extension(std::string_view name, std::string_view extension) {
  const size_t base = name.find_last_of(":/\\");
  const std::string_view last = base == std::string_view::npos ? name : name.substr(base + 1);
  std::string result(name);
  if (last.find('.') == std::string_view::npos) result += extension;
  return result;
}

}  // namespace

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
  t.indexes.push_back(std::move(index));
  if (t.indexes.size() == 1) t.go_top();
  return true;
}

void Table::close_indexes() { impl_->close_indexes(); }

void Table::reindex() {
  Impl& t = *impl_;
  if (!t.current(true)) return;
  t.leave();
  Failure failure;
  bool failed = !t.rebuild_indexes(failure);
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
  t.current(false);
  t.leave();
  if (!t.valid_field(field)) {
    if (t.table) t.stand_at_end();
    return;
  }
  // From the top the records are read in file order, far faster than in the index's.
  if (t.at_top()) return go_to(first_equal({field}, value, turn)[0]);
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
