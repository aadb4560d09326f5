#include "jcard_command/tape_range.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "layout/tape_layout.h"
#include "tool/shared/output_file.h"
#include "tool/shared/records.h"
#include "tool/shared/tool.h"

namespace jcard_job {

void need_font() {
  FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
  FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
  FcDefaultSubstitute(wanted);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, wanted, &result);
  FcPatternDestroy(wanted);
  FcChar8* name = nullptr;
  const bool ok = found != nullptr &&
                  FcPatternGetString(found, FC_FAMILY, 0, &name) == FcResultMatch &&
                  std::string_view(reinterpret_cast<const char*>(name)) == "DejaVu Sans";
  if (found != nullptr) FcPatternDestroy(found);
  if (!ok) throw tool::ToolError(tool::kBadUsage, "the font DejaVu Sans is not installed");
}

namespace {

// A record with every field blank (a number blank or 0), as an Add left with Esc leaves it.
bool blank_record(const Table& table, long n) {
  for (int f = 0; f < table.field_count(); ++f) {
    const std::string_view text = trim(table.bytes_of(n, f));
    if (!text.empty() && !(tool::is_numeric(table.field_spec(f)) &&
                           text.find_first_not_of("0.") == std::string_view::npos))
      return false;
  }
  return true;
}

}  // namespace

TapeRange::TapeRange(tool::Catalogue& catalogue, const std::string& order, long from, long to,
                     const char* command)
    : catalogue_(catalogue), code_page_(catalogue.table().language_driver()) {
  Table& table = catalogue.table();
  const std::vector<long> records =
      tool::record_order(table, order == "title" ? tool::Order::title : tool::Order::number, false);
  const int tnum = table.field("TNUM");
  title_ = table.field("TITLE");
  star_ = table.field("STAR");
  for (size_t k = 0; k < tapes::songs.size(); ++k) songs_[k] = table.field(tapes::songs[k]);
  for (const long n : records) {
    if (blank_record(table, n)) continue;
    const std::string_view bytes = table.bytes_of(n, tnum);
    const tool::StoredNumber stored = tool::stored_number(bytes);
    if (!stored.blank && !stored.valid) {
      std::fprintf(stderr,
                   "spoolchronicle-tool %s: %s, record %ld, field TNUM: \"%s\" does not read as "
                   "a number: no card\n",
                   command, std::string(tapes::table_name).c_str(), n,
                   tool::visible(code_page_.decode(bytes)).c_str());
      continue;
    }
    const long number =
        stored.blank ? 0 : std::strtol(std::string(stored.text).c_str(), nullptr, 10);
    if (number >= from && number <= to) records_.emplace_back(n, number);
  }
  catalogue.throw_if_failed();
}

const jcard::Tape& TapeRange::read(size_t at) const {
  const Table& table = catalogue_.table();
  const long n = records_[at].first;
  tape_.number = records_[at].second;
  // The decoded text is added to what a string holds.
  tape_.title.clear();
  tape_.artist.clear();
  for (std::string& song : tape_.songs) song.clear();
  tool::field_text_of(table, n, title_, code_page_, tape_.title);
  tool::field_text_of(table, n, star_, code_page_, tape_.artist);
  for (size_t k = 0; k < songs_.size(); ++k)
    tool::field_text_of(table, n, songs_[k], code_page_, tape_.songs[k]);
  catalogue_.throw_if_failed();
  return tape_;
}

}  // namespace jcard_job
