// The current record's fields and the table's description: reads and writes of a field
// (the face: table.h).
#include <string>
#include <string_view>

#include "common/code_page.h"
#include "common/values.h"
#include "services/table/table.h"
#include "services/table/work_area.h"

namespace {

// Stands in for a field position that is out of range, such as the -1 that field() gives for an
// unknown name. field_spec() returns a reference, so the object must outlive the call.
const FieldSpec kNoField;

}  // namespace

bool Table::deleted() const {
  const Impl& t = *impl_;
  // at_end() is also true with no table open, so it must be tested before the record's flag byte
  // is read.
  return !t.at_end() && *t.table->record(t.recno) == '*';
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
  // Blanks at full width, so that text laid out in columns keeps its places; only an invalid field
  // gives an empty string.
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

bool Table::deleted_at(long recno) const {
  const Impl& t = *impl_;
  return t.table && recno >= 1 && recno <= t.count() && *t.table->record(recno) == '*';
}

std::string_view Table::record_bytes(long recno) const {
  const Impl& t = *impl_;
  if (!t.table || recno < 1 || recno > t.count()) return {};
  return {t.table->record(recno), record_length()};
}

std::string_view Table::records_bytes(long first, long last) const {
  const Impl& t = *impl_;
  // Refusing last < first keeps the count below from going negative before its cast to size_t.
  // Records 3 to 5 give 5 - 3 + 1 = 3 record lengths.
  if (!t.table || first < 1 || last < first || last > t.count()) return {};
  return {t.table->record(first), static_cast<size_t>(last - first + 1) * record_length()};
}

size_t Table::field_offset(int field) const {
  return impl_->valid_field(field) ? impl_->table->offset(field) : 0;
}

unsigned char Table::language_driver() const { return impl_->table ? impl_->table->language() : 0; }

// Derived from the last field: its offset, which counts from the flag byte, plus its width. A last
// field at offset 31 with width 10 gives 41. With no fields there is no last one to ask, hence the
// early 0.
size_t Table::record_length() const {
  const Impl& t = *impl_;
  if (!t.table || t.table->field_count() == 0) return 0;
  const int last = t.table->field_count() - 1;
  return t.table->offset(last) + static_cast<size_t>(t.table->field_spec(last).width);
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

// The value page_changed() stored at the last USE or close, not worked out from the language byte
// on each call.
CodePage Table::code_page() const { return impl_->page; }

double Table::number(int field) const {
  const Impl& t = *impl_;
  if (!t.valid_field(field) || t.at_end()) return 0;
  return val(t.table->field_bytes(t.recno, field));
}

void Table::put(int field, std::string_view value) {
  Impl& t = *impl_;
  // Must come before stored(), which reads the field's description unchecked. write() tests again,
  // because its look at the file may drop the table. It also saves the old index keys before the
  // first change, and leave() later uses them to move the entries.
  if (t.at_end() || !t.valid_field(field)) return;
  t.write(field, t.stored(field, value));
}

// In a field that is not numeric the digits stand from the left: 12 in a character field of width
// 5 becomes "12" and three blanks.
void Table::put(int field, double value) {
  Impl& t = *impl_;
  if (t.at_end() || !t.valid_field(field)) return;
  t.write(field, t.stored(field, value));
}
