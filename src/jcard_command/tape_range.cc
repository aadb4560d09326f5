#include "jcard_command/tape_range.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <string_view>

#include "layout/tape_layout.h"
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

std::vector<jcard::Tape> tapes_of(Table& table, const std::string& order, long from, long to) {
  const tool::TextCodec code_page(table.language_driver());
  const std::vector<long> records =
      tool::record_order(table, order == "title" ? tool::Order::title : tool::Order::number, false);
  const int tnum = table.field("TNUM"), title = table.field("TITLE"), star = table.field("STAR");
  std::vector<jcard::Tape> out;
  std::string text;
  for (const long n : records) {
    text.clear();
    tool::field_text_of(table, n, tnum, code_page, text);
    const long number = std::strtol(text.c_str(), nullptr, 10);
    if (number < from || number > to) continue;
    jcard::Tape tape;
    tape.number = number;
    tool::field_text_of(table, n, title, code_page, tape.title);
    tool::field_text_of(table, n, star, code_page, tape.artist);
    for (size_t k = 0; k < tapes::songs.size(); ++k)
      tool::field_text_of(table, n, table.field(tapes::songs[k]), code_page, tape.songs[k]);
    out.push_back(std::move(tape));
  }
  return out;
}

}  // namespace jcard_job
