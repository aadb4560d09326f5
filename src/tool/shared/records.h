// The tapes of a table as the tool's commands read them: in an order, with each field
// as the text a user sees (decoded from the code page, trailing blanks dropped).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/basics.h"
#include "services/table/table.h"
#include "tool/shared/text_codec.h"

namespace tool {

enum class Order { record, title, number };

// The column that carries a record's deletion mark, out (export --deleted) and back in
// (import).
inline constexpr std::string_view kDeletedColumn = "DELETED";

// The record numbers of the table in `order` (equal keys in record order); records marked
// deleted only `with_deleted`.
std::vector<long> record_order(Table& table, Order order, bool with_deleted);

// A numeric field's stored text as a number: nothing for blanks; `valid` false when the
// text is no number (a peer's "****", letters).
struct StoredNumber {
  std::string_view text;  // trimmed
  bool blank = false;
  bool valid = false;
};
StoredNumber stored_number(std::string_view bytes);

bool is_numeric(const FieldSpec& spec);

// The text of a field of the current record: code page text decoded with its trailing
// blanks dropped; other fields their stored text trimmed.
void field_text(const Table& table, int field, const TextCodec& code_page, std::string& out);
// The same of record n, without moving the table (several threads may call it at once).
void field_text_of(const Table& table, long recno, int field, const TextCodec& code_page,
                   std::string& out);

// Formats the records in blocks on a few threads and writes the blocks out in order:
// `format` appends record n's text and must only read the table (bytes_of, deleted_at).
void write_in_blocks(const std::vector<long>& records, const std::string& what,
                     const std::function<void(long recno, std::string& out)>& format,
                     const std::function<void(std::string_view block)>& write);

// Shows "what: n of total" (or "what: n" with a total of 0, when it is not known) on
// standard error now and then, when it is a terminal and the work has taken more than a
// second.
class Progress {
 public:
  Progress(std::string what, long total);
  ~Progress();
  void step(long done);

 private:
  std::string what_;
  long total_;
  bool wanted_;
  bool shown_ = false;
  double start_;
  double last_ = 0;
};

}  // namespace tool
