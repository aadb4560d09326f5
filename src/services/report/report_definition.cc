/*
 * Turns the text of a report definition into a ReportDefinition, or into one message that names
 * the file and line. load_report completes the DOS name, reads the file within a size limit and
 * hands the text to parse_report, which runs a DefinitionParser over it once. The parser takes one
 * line at a time and sends its key to the report or to the open column; a column joins the result
 * when the next one starts or the text ends. The first error is kept and stops the reading.
 * Expressions are parsed here but not yet checked against a table.
 */
#include "services/report/report_definition.h"

#include <algorithm>
#include <set>

#include "common/basics.h"
#include "services/dos/file_system.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
constexpr std::string_view kBlanks = " \t";

// A key as it is matched: lower case, runs of blanks as one blank.
std::string key_of(std::string_view written) {
  std::string key;
  for (char c : trim(written, kBlanks)) {
    if (is_blank(c)) {
      // The text is already trimmed, so a blank here lies between words. "Page \t Width" becomes
      // "page width".
      if (!key.empty() && key.back() != ' ') key += ' ';
    } else {
      key += ascii_lower(c);
    }
  }
  return key;
}

// An empty value gives no parts, but empty parts around a semicolon are kept: "A;" gives "A" and
// "". Blanks are left as written.
std::vector<std::string> parts_of(std::string_view value) {
  std::vector<std::string> parts;
  if (value.empty()) return parts;
  size_t from = 0;
  while (true) {
    const size_t semicolon = value.find(';', from);
    // Without a further semicolon the length is huge, and substr cuts it to the rest of the value.
    parts.emplace_back(value.substr(from, semicolon - from));
    if (semicolon == std::string_view::npos) break;
    from = semicolon + 1;
  }
  return parts;
}

// Takes digits only, so a sign or a decimal point is refused. The limit of six characters keeps n
// at 999999 or less, so it cannot overflow before the range check.
std::optional<int> whole_number(std::string_view value, int least, int most) {
  if (value.empty() || value.size() > 6) return std::nullopt;
  int n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < least || n > most) return std::nullopt;
  return n;
}

// Going through key_of makes "YES" and "Yes" match as well; anything else is no answer rather than
// "no".
std::optional<bool> yes_no(std::string_view value) {
  const std::string v = key_of(value);
  if (v == "yes") return true;
  if (v == "no") return false;
  return std::nullopt;
}

// Names must be spelled as key_of produces them. A key added here also needs its own branch in
// report_key, whose last branch would otherwise store the value as the subgroup heading.
const std::set<std::string> report_keys = {
    "title",        "page width",     "lines per page", "left margin",
    "right margin", "double spacing", "summary only",   "new page per group",
    "group",        "group heading",  "subgroup",       "subgroup heading"};
// The same holds for column_key, where the last branch treats its key as "total".
const std::set<std::string> column_keys = {"contents", "heading", "width", "decimals", "total"};

// Good for one parse: the result is moved out at the end, and neither the keys seen nor the error
// state is reset.
class DefinitionParser {
 public:
  explicit DefinitionParser(std::string_view label) { def_.file_label = std::string(label); }

  std::optional<ReportDefinition> parse(std::string_view text, std::string& error) {
    text = text.substr(0, text.find('\x1a'));
    for (size_t from = 0; from < text.size() && ok_;) {
      // A last line without a newline ends at the text's end; `from` then passes the size and the
      // loop stops.
      const size_t end = std::min(text.find('\n', from), text.size());
      std::string_view raw = text.substr(from, end - from);
      // Has to go before the trim, which removes only spaces and tabs.
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      // Blank and comment lines are counted too, so messages match what an editor shows.
      ++line_;
      take_line(trim(raw, kBlanks));
      from = end + 1;
    }
    // No further "column" line follows the last column, so it is closed here.
    if (ok_) finish_column();
    // Headings wait until the end because "group heading" may come before "group", and storing the
    // group sets an empty heading. A heading without its group is dropped.
    if (def_.group) def_.group->heading = group_heading_;
    if (def_.subgroup) def_.subgroup->heading = subgroup_heading_;
    if (ok_ && def_.columns.empty()) fail(std::max(line_, 1), "expected at least one column");
    // Checked last, since the subgroup may be written before the group.
    if (ok_ && def_.subgroup && !def_.group) fail(def_.subgroup->line, "a subgroup needs a group");
    if (!ok_) {
      error = error_;
      return std::nullopt;
    }
    return std::move(def_);
  }

 private:
  void take_line(std::string_view line) {
    if (line.empty() || line.front() == '#') return;
    const size_t colon = line.find(':');
    // Accepts "column" and "column:" alike. With a value after the colon the line falls through
    // and is refused as an unknown key.
    const bool column_line =
        key_of(line) == "column" ||
        (colon != std::string_view::npos && key_of(line.substr(0, colon)) == "column" &&
         trim(line.substr(colon + 1), kBlanks).empty());
    if (column_line) {
      finish_column();
      column_ = ReportColumn{};
      column_line_ = line_;
      // Duplicates are judged within one column, while report_keys_ lasts for the whole text.
      column_keys_.clear();
      return;
    }
    if (colon == std::string_view::npos) return fail("expected \"key: value\" or \"column\"");
    // Only the first colon separates, so "title: Side A: Live" keeps "Side A: Live" as its value.
    const std::string key = key_of(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1), kBlanks);
    if (report_keys.count(key)) {
      // Once the first column has started, column_ is set again for each following one, so it also
      // marks that the report keys are over.
      if (column_) return fail("\"" + key + "\" belongs before the first column");
      if (!report_keys_.insert(key).second) return fail("\"" + key + "\" is given twice");
      return report_key(key, value);
    }
    if (column_keys.count(key)) {
      if (!column_) return fail("expected \"column\" before \"" + key + "\"");
      if (!column_keys_.insert(key).second) return fail("\"" + key + "\" is given twice");
      return column_key(key, value);
    }
    fail("unknown key \"" + key + "\"");
  }

  void report_key(const std::string& key, std::string_view value) {
    if (key == "title") {
      def_.title = parts_of(value);
    } else if (key == "page width") {
      number(value, 1, 255, def_.page_width, "a page width");
    } else if (key == "lines per page") {
      number(value, 1, 999, def_.lines_per_page, "a number of lines per page");
    } else if (key == "left margin") {
      number(value, 0, 254, def_.left_margin, "a left margin");
    } else if (key == "right margin") {
      number(value, 0, 254, def_.right_margin, "a right margin");
    } else if (key == "double spacing") {
      flag(value, def_.double_spacing);
    } else if (key == "summary only") {
      flag(value, def_.summary_only);
    } else if (key == "new page per group") {
      flag(value, def_.new_page_per_group);
    } else if (key == "group" || key == "subgroup") {
      if (value.empty()) return fail("expected a " + key + " expression");
      auto e = expression(value);
      // The expression helper has already recorded the error.
      if (!e) return;
      (key == "group" ? def_.group : def_.subgroup) = ReportGroup{std::move(*e), line_, ""};
    } else {
      (key == "group heading" ? group_heading_ : subgroup_heading_) = std::string(value);
    }
  }

  void column_key(const std::string& key, std::string_view value) {
    // take_line has made sure that a column is open.
    ReportColumn& c = *column_;
    if (key == "contents") {
      if (value.empty()) return fail("expected the column's contents");
      auto e = expression(value);
      if (!e) return;
      c.contents = std::move(*e);
      c.contents_line = line_;
    } else if (key == "heading") {
      c.heading = parts_of(value);
    } else if (key == "width") {
      number(value, 1, 254, c.width, "a column width");
    } else if (key == "decimals") {
      number(value, 0, 15, c.decimals, "a number of decimals");
    } else {
      flag(value, c.total);
      c.total_line = line_;
    }
  }

  // Does nothing when no column is open, as at the first "column" line. Missing keys are reported
  // at the line that started the column, not at the one where it ended.
  void finish_column() {
    if (!column_) return;
    if (!column_keys_.count("contents")) return fail(column_line_, "column has no contents");
    if (!column_keys_.count("width")) return fail(column_line_, "column has no width");
    def_.columns.push_back(std::move(*column_));
    // Moving the value out leaves the optional filled, so it must be emptied explicitly.
    column_.reset();
  }

  std::optional<Expression> expression(std::string_view value) {
    std::string message;
    auto e = parse_expression(value, message);
    if (!e) fail(message);
    return e;
  }

  // On a bad value `into` keeps its default, but the error prevents the definition from being
  // returned.
  void number(std::string_view value, int least, int most, int& into, const std::string& what) {
    if (auto n = whole_number(value, least, most)) {
      into = *n;
    } else {
      fail("expected " + what + " from " + std::to_string(least) + " to " + std::to_string(most));
    }
  }

  void flag(std::string_view value, bool& into) {
    if (auto b = yes_no(value)) {
      into = *b;
    } else {
      fail("expected yes or no");
    }
  }

  void fail(std::string message) { fail(line_, std::move(message)); }
  // Keeps the first error and ignores later ones. The explicit line serves checks made after their
  // line has passed, such as a subgroup without a group.
  void fail(int line, std::string message) {
    if (!ok_) return;
    ok_ = false;
    error_ = def_.file_label + ":" + std::to_string(line) + ": " + message;
  }

  ReportDefinition def_;
  std::optional<ReportColumn> column_;
  int column_line_ = 0;
  std::set<std::string> report_keys_, column_keys_;
  std::string group_heading_, subgroup_heading_;
  int line_ = 0;
  bool ok_ = true;
  std::string error_;
};

// The file part of a DOS name, in upper case, ".FRM" added when it has no extension.
std::string definition_name(std::string_view name) {
  // The drive is dropped: "c:keslist" gives "KESLIST.FRM". A dot anywhere in the rest counts as an
  // extension, so "KESLIST." gets none added.
  std::string file(name.size() >= 2 && name[1] == ':' ? name.substr(2) : name);
  if (file.find('.') == std::string::npos) file += ".FRM";
  return ascii_upper(file);
}

// A definition is a page of text; one larger than this is not a definition at all.
constexpr size_t kLargestDefinition = size_t{1} << 20;

// Reads a definition whole: a FIFO, a device or a file larger than any definition is
// refused.
bool read_whole(FileSystem& fs, const std::string& path, std::string& text, Failure& failure) {
  const WholeFile read = read_whole_file(fs, path, kLargestDefinition, text);
  switch (read.result) {
    case WholeRead::read:
      return true;
    // This case and the next have no errno to translate, so they use 13, the same code as a text
    // that does not parse.
    case WholeRead::not_plain:
      failure = Failure{13, path, "not a plain file"};
      return false;
    case WholeRead::too_large:
      failure = Failure{13, path, "larger than any report definition"};
      return false;
    case WholeRead::failed:
      break;
  }
  failure.dos_error = dos_error_for_errno(read.error);
  failure.file = path;
  failure.cause = dos_error_text(failure.dos_error);
  return false;
}

}  // namespace

std::optional<ReportDefinition> parse_report(std::string_view text, std::string_view file_label,
                                             std::string& error) {
  return DefinitionParser(file_label).parse(text, error);
}

std::optional<ReportDefinition> load_report(const Dos& dos, std::string_view name,
                                            Failure& failure) {
  std::string dos_name(name);
  // Serves both as the name in messages and, with any drive put back in front, as the name to
  // resolve.
  const std::string label = definition_name(name);
  if (dos_name.size() >= 2 && dos_name[1] == ':') {
    dos_name = dos_name.substr(0, 2) + label;
  } else {
    dos_name = label;
  }
  const auto path = dos.resolve(dos_name, failure);
  if (!path) return std::nullopt;
  std::string text;
  if (!read_whole(dos.file_system(), *path, text, failure)) return std::nullopt;
  std::string error;
  auto definition = parse_report(text, label, error);
  if (!definition) {
    failure = Failure{13, *path, error};
    return std::nullopt;
  }
  // parse_report knows only the text, so the host path is added here; report_form puts it in its
  // own failures.
  definition->path = *path;
  return definition;
}
