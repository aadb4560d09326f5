#include "labels/record_printout.h"

#include <cstring>

#include "common/values.h"

RecordPrintout& RecordPrintout::line(std::string_view text) {
  fixed_ += "\r\n";
  fixed_ += text;
  return *this;
}

RecordPrintout& RecordPrintout::text(std::string_view text) {
  fixed_ += text;
  return *this;
}

RecordPrintout& RecordPrintout::field(int field) {
  // A field the table lacks prints nothing, as append_437 prints nothing for it.
  if (field < 0 || field >= table_.field_count()) return *this;
  const auto width = static_cast<size_t>(table_.field_spec(field).width);
  holes_.push_back({fixed_.size(), width, field, table_.field_offset(field), width, false, 0, 0});
  fixed_.append(width, ' ');
  return *this;
}

RecordPrintout& RecordPrintout::number(int field, int width, int decimals) {
  // STR of a field the table lacks is STR of 0: fixed text like any other.
  if (field < 0 || field >= table_.field_count()) return text(str(0, width, decimals));
  const size_t size = str(0, width, decimals).size();  // STR's result is always this wide
  holes_.push_back({fixed_.size(), size, field, table_.field_offset(field),
                    static_cast<size_t>(table_.field_spec(field).width), true, width, decimals});
  fixed_.append(size, ' ');
  return *this;
}

void RecordPrintout::append(std::string& out) const {
  // A record of the table the printout was made for (none at the end position), in code
  // page 437: its fields' bytes are what append_437 would give.
  const std::string_view record = table_.record_bytes(table_.recno());
  if (table_.code_page() == CodePage::cp437 && !record.empty() && record.size() == record_length_) {
    const size_t start = out.size();
    out += fixed_;
    char* at = out.data() + start;
    for (const Hole& h : holes_) {
      if (h.number)
        str(val(record.substr(h.offset, h.width)), h.digits, h.decimals).copy(at + h.at, h.size);
      else
        std::memcpy(at + h.at, record.data() + h.offset, h.size);
    }
    return;
  }
  // Another code page, or no record (the end position): the pieces one by one.
  size_t from = 0;
  for (const Hole& h : holes_) {
    out.append(fixed_, from, h.at - from);
    if (h.number)
      out += str(table_.number(h.field), h.digits, h.decimals);
    else
      table_.append_437(h.field, out);
    from = h.at + h.size;
  }
  out.append(fixed_, from);
}
