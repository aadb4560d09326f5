/*
 * Prints a table's records as a paged listing with groups and totals. report_form first compiles
 * every expression through ReportRun, so a bad definition fails before anything is sent to the
 * printer, and then runs through the table from its top. For each record, record() handles a
 * change of group, adds to the totals and passes its rows to line(), which starts new pages.
 * Columns and the three lists of totals share one index. A group ends when its value differs from
 * the previous record's, so the table's order must bring equal values together.
 */
#include "services/report/report_service.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/basics.h"
#include "common/values.h"

namespace {

// Gives exactly `width` characters, cut or padded on the right, which keeps the columns aligned.
std::string fit_left(std::string_view s, int width) {
  std::string out(s.substr(0, static_cast<size_t>(width)));
  out.resize(static_cast<size_t>(width), ' ');
  return out;
}

// Pads on the left but still cuts on the right: "AB" in 4 becomes "  AB", and "ABCDE" in 3 becomes
// "ABC".
std::string fit_right(std::string_view s, int width) {
  s = s.substr(0, static_cast<size_t>(width));
  return std::string(static_cast<size_t>(width) - s.size(), ' ') + std::string(s);
}

// Breaks `text` into pieces of at most `width`: at the last blank that fits (the blanks
// around the break dropped), or cut at the width when no blank fits.
void wrap(std::string text, size_t width, std::vector<std::string>& pieces) {
  // The width must be above zero, or a cut would remove nothing and the loop would not end. Column
  // widths start at 1, and header() skips titles that have no room.
  while (text.size() > width) {
    // The search includes the position just after the width, so "TAPE CATALOGUE" in 4 breaks at
    // its blank and gives "TAPE" whole.
    const size_t blank = text.find_last_of(' ', width);
    size_t next;
    // A blank at the very start is no use as a break, since the piece before it would be empty.
    if (blank != std::string::npos && blank > 0) {
      pieces.emplace_back(trim_right(std::string_view(text).substr(0, blank)));
      next = blank + 1;
    } else {
      pieces.push_back(text.substr(0, width));
      next = width;
    }
    text.erase(0, next);
    text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
  }
  // The rest is added even when empty, so an empty title part still prints as a blank line.
  pieces.push_back(std::move(text));
}

// A character value's lines in a column of `width`.
std::vector<std::string> column_lines(std::string value, int width) {
  // Trailing blanks go first, so the padding of a field does not make it wrap.
  value.resize(trim_right(value).size());
  const size_t w = static_cast<size_t>(width);
  // Semicolons break lines only when the value is too wide: "A;B" stays whole in a width of 10 but
  // becomes "A" and "B" in a width of 2.
  if (value.size() <= w) return {value};
  std::vector<std::string> pieces;
  size_t from = 0;
  while (true) {
    const size_t semicolon = value.find(';', from);
    std::string part = value.substr(from, semicolon - from);
    // Blanks after a semicolon are dropped, while the first part keeps its leading ones.
    if (from > 0) part.erase(0, std::min(part.size(), part.find_first_not_of(' ')));
    wrap(std::move(part), w, pieces);
    if (semicolon == std::string::npos) break;
    from = semicolon + 1;
  }
  return pieces;
}

std::string number_text(double n) {
  if (!std::isfinite(n)) return "*";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", n);
  std::string s = buf;
  // The decimal point stops the erasing, so zeros of the whole part survive: "100.0000" becomes
  // "100." and then "100", and "12.5000" becomes "12.5". A tiny negative number ends as "-0",
  // which is written as "0".
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// Used for group values, which compile() limits to numbers and character values.
std::string value_text(const Value& v) {
  return v.type == ValueType::number ? number_text(v.number) : v.text;
}

// `def` points into the definition's own columns, so the definition must stay alive and unchanged
// during the run.
struct Column {
  const ReportColumn* def;
  CompiledExpression contents;
  bool numeric;
};

class ReportRun {
 public:
  ReportRun(const ReportDefinition& def, Table& table, PrintService& print, const Dos& dos)
      : def_(def),
        table_(table),
        print_(print),
        dos_(dos),
        margin_(static_cast<size_t>(def.left_margin), ' ') {}

  // Compiles every expression; false with `failure` filled when one does not.
  bool compile(Failure& failure) {
    std::string error;
    int line = 0;
    // Reads `line` at the moment of failure, so each check sets it first; a total on a character
    // column is reported at its own line, not at the contents.
    const auto failed = [&](std::string message) {
      failure =
          Failure{13, def_.path, def_.file_label + ":" + std::to_string(line) + ": " + message};
      return false;
    };
    for (const ReportColumn& c : def_.columns) {
      line = c.contents_line;
      auto e = compile_expression(c.contents, table_, error);
      if (!e) return failed(error);
      if (e->type() == ValueType::logical)
        return failed("the contents must be a character value or a number");
      const bool numeric = e->type() == ValueType::number;
      if (c.total && !numeric) {
        line = c.total_line;
        return failed("only a numeric column can be totalled");
      }
      columns_.push_back({&c, std::move(*e), numeric});
      any_total_ = any_total_ || c.total;
    }
    const auto compile_group = [&](const std::optional<ReportGroup>& group,
                                   std::optional<CompiledExpression>& compiled) {
      if (!group) return true;
      line = group->line;
      compiled = compile_expression(group->expression, table_, error);
      if (!compiled) return failed(error);
      if (compiled->type() == ValueType::logical)
        return failed("the group must be a character value or a number");
      return true;
    };
    if (!compile_group(def_.group, group_) || !compile_group(def_.subgroup, subgroup_))
      return false;
    // Every column gets a slot, totalled or not, so one index fits all the lists.
    grand_.assign(columns_.size(), 0);
    group_totals_ = subgroup_totals_ = grand_;
    return true;
  }

  void run() {
    // Echo is switched on for the report and put back to its earlier setting afterwards.
    const bool echo = print_.echo();
    print_.set_echo(true);
    table_.go_top();
    while (!table_.eof()) {
      record();
      table_.skip(1);
    }
    finish();
    print_.set_echo(echo);
  }

 private:
  void record() {
    // Page 0 means that nothing has been printed yet. The first record has no predecessor to
    // compare with and no totals to close.
    const bool first = page_ == 0;
    if (first) begin();
    if (group_) {
      const Value g = group_->evaluate(table_);
      const Value s = subgroup_ ? subgroup_->evaluate(table_) : Value{};
      if (first) {
        group_line(g);
        if (subgroup_) subgroup_line(s);
      } else if (!same_value(g, group_value_)) {
        // The inner level closes first. A new group ends the subgroup even when the subgroup's own
        // value is unchanged.
        close_subgroup();
        close_group();
        // Skips the page change if only the header has been printed, which would leave an empty
        // page.
        if (def_.new_page_per_group && body_on_page_ > 0) new_page();
        line("");
        group_line(g);
        if (subgroup_) {
          line("");
          subgroup_line(s);
        }
      } else if (subgroup_ && !same_value(s, subgroup_value_)) {
        close_subgroup();
        line("");
        subgroup_line(s);
      }
      group_value_ = g;
      subgroup_value_ = s;
    }
    std::vector<std::vector<std::string>> cells;
    size_t height = 1;
    for (size_t i = 0; i < columns_.size(); ++i) {
      const Column& c = columns_[i];
      const Value v = c.contents.evaluate(table_);
      if (c.numeric) {
        cells.push_back({str(v.number, c.def->width, c.def->decimals)});
        if (c.def->total) {
          // The record is added after any change of group, so it counts towards its own group.
          // Sums take the full value, not the text rounded for the column.
          grand_[i] += v.number;
          group_totals_[i] += v.number;
          subgroup_totals_[i] += v.number;
        }
      } else {
        cells.push_back(column_lines(v.text, c.def->width));
      }
      height = std::max(height, cells.back().size());
    }
    // Comes after the additions, because a summary still needs the totals.
    if (def_.summary_only) return;
    // The tallest cell sets the number of rows, and shorter cells are filled with blanks. Each row
    // goes through line(), so a record may continue on the next page.
    for (size_t k = 0; k < height; ++k) {
      std::string text;
      for (size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0) text += ' ';
        const std::string piece = k < cells[i].size() ? cells[i][k] : "";
        text += fit_left(piece, columns_[i].def->width);
      }
      line(text);
    }
    if (def_.double_spacing) line("");
  }

  void finish() {
    // A table without records still gets a header and, if any column is totalled, a grand total of
    // zero, but no subtotals.
    if (page_ == 0) {
      begin();
    } else if (group_) {
      close_subgroup();
      close_group();
    }
    if (any_total_) {
      line("*** Total ***");
      line(totals(grand_));
    }
  }

  void group_line(const Value& v) { line("** " + def_.group->heading + " " + value_text(v)); }
  void subgroup_line(const Value& v) { line("* " + def_.subgroup->heading + " " + value_text(v)); }

  void close_subgroup() {
    if (!subgroup_) return;
    if (any_total_) {
      line("* Subsubtotal *");
      line(totals(subgroup_totals_));
    }
    // The sums restart here for the next subgroup; the group's sums are kept separately and are
    // not affected.
    std::fill(subgroup_totals_.begin(), subgroup_totals_.end(), 0);
  }

  void close_group() {
    if (any_total_) {
      line("** Subtotal **");
      line(totals(group_totals_));
    }
    std::fill(group_totals_.begin(), group_totals_.end(), 0);
  }

  // Columns without a total are filled with blanks, so each sum stands under its own column.
  std::string totals(const std::vector<double>& sums) const {
    std::string text;
    for (size_t i = 0; i < columns_.size(); ++i) {
      const ReportColumn& c = *columns_[i].def;
      if (i > 0) text += ' ';
      text += c.total ? str(sums[i], c.width, c.decimals)
                      : std::string(static_cast<size_t>(c.width), ' ');
    }
    return text;
  }

  // Leaves page 0, which also tells record() and finish() that the report has started. The form
  // feed is sent directly because it is not a line to be counted.
  void begin() {
    print_.send("\r\n\f");
    page_ = 1;
    header();
  }

  void new_page() {
    print_.send("\f");
    ++page_;
    header();
  }

  void header() {
    // Reset before the first put(), since header lines count towards the page's length.
    count_ = 0;
    body_on_page_ = 0;
    put("Page No." + str(page_, 6));
    put(dos_.date_mmddyy());
    // With no width left, the subtraction in title_lines would give zero or a negative number,
    // which is unusable as a wrapping width.
    if (def_.right_margin < def_.page_width)
      for (const std::string& t : title_lines()) put(t);
    put("");
    size_t rows = 0;
    for (const Column& c : columns_) rows = std::max(rows, c.def->heading.size());
    for (size_t k = 0; k < rows; ++k) {
      std::string text;
      for (size_t i = 0; i < columns_.size(); ++i) {
        const ReportColumn& c = *columns_[i].def;
        const std::string part = k < c.heading.size() ? c.heading[k] : "";
        if (i > 0) text += ' ';
        // Headings of numeric columns are set to the right, above their figures.
        text += columns_[i].numeric ? fit_right(part, c.width) : fit_left(part, c.width);
      }
      put(text);
    }
    put("");
    put("");
  }

  std::vector<std::string> title_lines() const {
    const size_t room = static_cast<size_t>(def_.page_width - def_.right_margin);
    std::vector<std::string> pieces, out;
    for (const std::string& part : def_.title) wrap(part, room, pieces);
    for (const std::string& p : pieces) {
      // Centres each piece between the margins: 14 characters on a page of 80 without margins get
      // (80 - 14) / 2 = 33 blanks. put() adds the left margin later. Wrapping does not subtract
      // that margin, so the result may be negative and is then taken as 0.
      const int blanks =
          (def_.page_width - def_.left_margin - def_.right_margin - static_cast<int>(p.size())) / 2;
      out.push_back(std::string(static_cast<size_t>(std::max(0, blanks)), ' ') + p);
    }
    return out;
  }

  // A line below the header: a new page first when this one is full.
  void line(const std::string& text) {
    // The second condition lets at least one line onto a page whose header alone reaches the
    // limit; otherwise each page would hold nothing but a header.
    if (count_ >= def_.lines_per_page && body_on_page_ > 0) new_page();
    put(text);
    ++body_on_page_;
  }

  // Never starts a page, which lets header() use it without calling itself again through
  // new_page().
  void put(const std::string& text) {
    print_.send(margin_ + text + "\r\n");
    ++count_;
  }

  const ReportDefinition& def_;
  Table& table_;
  PrintService& print_;
  const Dos& dos_;
  const std::string margin_;
  std::vector<Column> columns_;
  std::optional<CompiledExpression> group_, subgroup_;
  bool any_total_ = false;
  std::vector<double> grand_, group_totals_, subgroup_totals_;
  Value group_value_, subgroup_value_;
  int page_ = 0;
  // Counts all lines on the page, header included, while body_on_page_ counts only those below the
  // header.
  int count_ = 0;
  int body_on_page_ = 0;
};

}  // namespace

// The table is left at its end afterwards. False comes only from an expression that does not
// compile, with `failure` filled.
bool report_form(const ReportDefinition& definition, Table& table, PrintService& print,
                 const Dos& dos, Failure& failure) {
  ReportRun run(definition, table, print, dos);
  if (!run.compile(failure)) return false;
  run.run();
  return true;
}
