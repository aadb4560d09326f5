#include "tool/shared/xlsx_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/basics.h"
#include "services/dos/file_system.h"
#include "tool/shared/output_file.h"
#include "tool/shared/records.h"
#include "tool/shared/tool.h"

namespace tool {
namespace {

// A private folder in the temporary folder, removed with what it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        (tmp != nullptr && *tmp != 0 ? std::string(tmp) : "/tmp") + "/spoolchronicle-xlsx-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      throw ToolError(kBadUsage, "export: no folder for the workbook in " +
                                     pattern.substr(0, pattern.rfind('/')) + ": " +
                                     std::strerror(errno));
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The workbook, closed (and freed) however the export ends.
class Workbook {
 public:
  Workbook(const std::string& file, const std::string& folder) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(folder.c_str());
    book_ = workbook_new_opt(file.c_str(), &options);
    if (book_ == nullptr) throw ToolError(kBadUsage, "export: the workbook cannot be made");
  }
  ~Workbook() {
    if (book_ != nullptr) workbook_close(book_);
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  lxw_workbook* get() const { return book_; }
  void close() {
    const lxw_error error = workbook_close(std::exchange(book_, nullptr));
    if (error != LXW_NO_ERROR)
      throw ToolError(
          kBadUsage, std::string("export: the workbook cannot be written: ") + lxw_strerror(error));
  }

 private:
  lxw_workbook* book_ = nullptr;
};

void check(lxw_error error) {
  if (error != LXW_NO_ERROR)
    throw ToolError(kBadUsage, std::string("export: ") + lxw_strerror(error));
}

// Text as a cell holds it: a sheet's XML writes what it cannot hold (control characters)
// as "_xHHHH_", so a text that holds such a sequence itself has its "_" written so too.
const std::string& cell_text(const std::string& text, std::string& scratch) {
  bool plain = true;
  for (unsigned char c : text) plain = plain && c >= 0x20 && c != '_';
  if (plain) return text;
  scratch.clear();
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "_x%04X_", c);
      scratch += escaped;
    } else if (c == '_' && i + 6 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) &&
               hex(text[i + 3]) && hex(text[i + 4]) && hex(text[i + 5]) && text[i + 6] == '_') {
      scratch += "_x005F_";
    } else {
      scratch += static_cast<char>(c);
    }
  }
  return scratch;
}

// The stored bytes of a numeric field as a number, when the number put back into the
// field gives those very bytes.
bool exact_number(const FieldSpec& spec, std::string_view bytes, double& value) {
  const StoredNumber n = stored_number(bytes);
  if (!n.valid || n.blank) return false;
  size_t digits = 0;
  for (char c : n.text) digits += c >= '0' && c <= '9';
  if (digits > 15) return false;  // more than a double keeps
  value = std::strtod(std::string(n.text).c_str(), nullptr);
  char again[64];
  const int length = std::snprintf(again, sizeof again, "%*.*f", spec.width, spec.decimals, value);
  return length == spec.width && bytes == std::string_view(again, static_cast<size_t>(length));
}

// Characters of UTF-8 text.
size_t characters(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

void export_xlsx(Table& table, const std::vector<long>& records,
                 const std::vector<std::string>& names, bool deleted, Output& out) {
  if (static_cast<long>(records.size()) > kXlsxMostTapes)
    throw ToolError(kBadUsage, "export: " + std::to_string(records.size()) +
                                   " tapes, and a sheet holds " + std::to_string(kXlsxMostTapes) +
                                   " under its header: export them as CSV or JSON");
  const TextCodec code_page(table.language_driver());
  const int fields = table.field_count();
  const auto columns = static_cast<lxw_col_t>(names.size());

  // Each column as wide as its longest text (a code page byte is a character), the
  // header's included.
  std::vector<size_t> widths(names.size());
  for (size_t c = 0; c < names.size(); ++c) widths[c] = characters(names[c]);
  for (long n : records)
    for (int f = 0; f < fields; ++f) {
      const std::string_view bytes = table.bytes_of(n, f);
      const size_t end = bytes.find_last_not_of(' ');
      const size_t start = is_numeric(table.field_spec(f)) ? bytes.find_first_not_of(' ') : 0;
      if (end != std::string_view::npos)
        widths[static_cast<size_t>(f)] = std::max(widths[static_cast<size_t>(f)], end + 1 - start);
    }

  ScratchFolder folder;
  const std::string file = folder.path() + "/tapes.xlsx";
  {
    Workbook book(file, folder.path());
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), "Tapes");
    if (sheet == nullptr) throw ToolError(kBadUsage, "export: the sheet cannot be made");
    lxw_format* text = workbook_add_format(book.get());
    format_set_num_format(text, "@");
    lxw_format* header = workbook_add_format(book.get());
    format_set_num_format(header, "@");
    format_set_bold(header);
    std::vector<lxw_format*> number_formats(static_cast<size_t>(fields), nullptr);
    for (int f = 0; f < fields; ++f) {
      const FieldSpec& spec = table.field_spec(f);
      if (!is_numeric(spec)) continue;
      lxw_format* number = workbook_add_format(book.get());
      format_set_num_format(
          number, (spec.decimals > 0 ? "0." + std::string(static_cast<size_t>(spec.decimals), '0')
                                     : std::string("0"))
                      .c_str());
      number_formats[static_cast<size_t>(f)] = number;
    }
    for (lxw_col_t c = 0; c < columns; ++c) {
      lxw_format* format =
          static_cast<int>(c) < fields && number_formats[c] != nullptr ? number_formats[c] : text;
      check(worksheet_set_column(sheet, c, c,
                                 static_cast<double>(std::min<size_t>(widths[c], 80)) + 2, format));
    }
    worksheet_freeze_panes(sheet, 1, 0);
    std::string scratch;
    for (lxw_col_t c = 0; c < columns; ++c)
      check(worksheet_write_string(sheet, 0, c, cell_text(names[c], scratch).c_str(), header));
    std::string value;
    lxw_row_t row = 0;
    Progress progress("export", static_cast<long>(records.size()));
    for (long n : records) {
      ++row;
      for (int f = 0; f < fields; ++f) {
        const auto c = static_cast<lxw_col_t>(f);
        double number = 0;
        if (number_formats[c] != nullptr &&
            exact_number(table.field_spec(f), table.bytes_of(n, f), number)) {
          check(worksheet_write_number(sheet, row, c, number, number_formats[c]));
          continue;
        }
        value.clear();
        field_text_of(table, n, f, code_page, value);
        if (value.empty()) continue;
        check(worksheet_write_string(sheet, row, c, cell_text(value, scratch).c_str(), text));
      }
      if (deleted && table.deleted_at(n))
        check(worksheet_write_string(sheet, row, static_cast<lxw_col_t>(fields), "*", text));
      if ((row & 0xFFF) == 0) progress.step(static_cast<long>(row));
    }
    check(worksheet_autofilter(sheet, 0, 0, row, columns - 1));
    book.close();
  }

  // The workbook through the output, in pieces; the library wrote it with calls of its own,
  // but it is read through the file system like the tool's other files.
  FileSystem& fs = tool_file_system();
  const int fd = fs.open(file, O_RDONLY | O_CLOEXEC);
  const off_t size = fd < 0 ? -1 : fs.size(fd);
  std::vector<char> piece(size_t{1} << 20);
  int error = fd < 0 || size < 0 ? errno : 0;
  for (off_t at = 0; error == 0 && at < size;) {
    const size_t n =
        static_cast<size_t>(std::min<off_t>(size - at, static_cast<off_t>(piece.size())));
    error = read_at(fs, fd, piece.data(), n, at);
    if (error == 0) out.write(std::string_view(piece.data(), n));
    at += static_cast<off_t>(n);
  }
  if (fd >= 0) fs.close(fd);
  if (error != 0) throw ToolError(kBadUsage, "export: " + file + ": " + std::strerror(error));
}

}  // namespace tool
