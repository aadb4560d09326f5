// The statements that change the table as a whole: APPEND BLANK, DELETE, PACK, the
// appends of whole records, SYNC and ERASE (the face: table.h).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "services/dos/file_system.h"
#include "services/table/backup.h"
#include "services/table/table.h"
#include "services/table/work_area.h"

void Table::append_blank() {
  Impl& t = *impl_;
  if (!t.current(true)) return;
  t.leave();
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
  Failure failure;
  if (!t.table->write_flag(t.recno, '*', failure)) t.report(failure);
}

void Table::delete_equal(int field, std::string_view value) {
  Impl& t = *impl_;
  t.current(true);
  t.leave();
  if (!t.table) return;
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

void Table::pack() { pack_without(-1, {}); }

void Table::pack_without(int field, std::string_view value) {
  Impl& t = *impl_;
  if (!t.current(true)) return;
  t.leave();
  Failure failure;
  TableBackup backup(t.fs, t.table->path(), t.dos.backups());
  if (!backup.make(t.dos.now(), failure)) return t.report(failure);
  // Under the table's lock no write of ours is under way beside it: what an earlier one
  // cut short left there goes.
  const std::string& path = t.table->path();
  remove_leftovers(t.fs, path.substr(0, path.find_last_of('/') + 1));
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
  // build order keeps its order with the new numbers, which is what a build would give,
  // unless another program rewrote a key in place meanwhile: that is looked for.
  bool failed = !packed;
  for (auto& index : t.indexes) {
    if (index->in_build_order()) index->renumber(kept);
    if (index->in_build_order() && index->holds_build_of(*t.table)) continue;
    if (!build_within_memory(*index, *t.table)) {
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

TableAppend::TableAppend(std::unique_ptr<DbfAppend> append) : append_(std::move(append)) {}

TableAppend::~TableAppend() = default;

bool TableAppend::add(std::string_view records) { return append_->add(records, failure_); }

std::unique_ptr<TableAppend> Table::begin_append() {
  Impl& t = *impl_;
  if (!t.table) return nullptr;
  Failure failure;
  std::unique_ptr<DbfAppend> append = t.table->begin_append(failure);
  if (!append) {
    t.report(failure);
    return nullptr;
  }
  return std::unique_ptr<TableAppend>(new TableAppend(std::move(append)));
}

bool Table::commit_append(TableAppend& append, const std::function<bool()>& before_rename) {
  Impl& t = *impl_;
  if (!t.table) return false;
  if (append.append_->failed()) {
    t.report(append.failure_);
    return false;
  }
  t.close_indexes();
  Failure failure;
  TableBackup backup(t.fs, t.table->path(), t.dos.backups());
  if (!backup.make(t.dos.now(), failure)) {
    t.report(failure);
    return false;
  }
  bool replaced = false;
  const bool appended =
      t.table->finish_append(*append.append_, t.today(), before_rename, failure, replaced);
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
