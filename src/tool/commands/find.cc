// find: the tapes with a text in their title, artist or any song, ignoring case and
// accents; a table of number, title, artist and where it matched.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "layout/tape_layout.h"
#include "tool/commands/commands.h"
#include "tool/shared/output_file.h"
#include "tool/shared/records.h"
#include "tool/shared/text_match.h"
#include "tool/shared/tool.h"

namespace tool {
namespace {

struct FindOptions {
  const Place* place = nullptr;
  std::string text;
  bool json = false;
};

struct Found {
  long record;
  std::vector<int> fields;  // where it matched
};

// "title", "artist", "side 1 song 3".
std::string where(std::string_view field) {
  if (field == "TITLE") return "title";
  if (field == "STAR") return "artist";
  return "side " + std::string(field.substr(2, 1)) + " song " + std::string(field.substr(3));
}

size_t characters(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void pad(std::string& line, std::string_view text, size_t width) {
  line += text;
  line.append(width - std::min(width, characters(text)) + 2, ' ');
}

// Which of the fields searched each byte of a record lies in, and where that field ends.
class FieldSpan {
 public:
  FieldSpan(const Table& table, const std::vector<int>& fields)
      : of_byte_(table.record_length(), -1), end_(table.record_length(), 0) {
    for (size_t i = 0; i < fields.size(); ++i) {
      const size_t at = table.field_offset(fields[i]);
      const size_t end = at + static_cast<size_t>(table.field_spec(fields[i]).width);
      for (size_t b = at; b < end; ++b) {
        of_byte_[b] = static_cast<int>(i);
        end_[b] = end;
      }
    }
  }
  struct Within {
    int field;   // the index in the fields searched, -1 when not within one of them
    size_t end;  // where that field ends
  };
  // Where `size` bytes from byte `at` of a record lie.
  Within within(size_t at, size_t size) const {
    const int field = of_byte_[at];
    if (field < 0 || at + size > end_[at]) return {-1, 0};
    return {field, end_[at]};
  }

 private:
  std::vector<int> of_byte_;
  std::vector<size_t> end_;
};

// The records first..last that hold the text, each with the fields it is in, added to
// `found` in record order. The records are searched as the one stretch of bytes they lie
// in, each place found counted for the field it lies wholly in.
void search_records(const Table& table, const TextMatch& match, const FieldSpan& span,
                    const std::vector<int>& fields, long first, long last,
                    std::vector<Found>& found) {
  const std::string_view bytes = table.records_bytes(first, last);
  const size_t length = table.record_length();
  long recno = 0;        // the record of the places found last
  size_t start = 0;      // where it starts in `bytes`
  bool deleted = false;  // whether it is marked
  uint32_t matched = 0;  // the fields it matched in, a bit each
  const auto keep = [&] {
    if (matched == 0) return;
    Found hit{recno, {}};
    for (size_t i = 0; i < fields.size(); ++i)
      if ((matched >> i & 1) != 0) hit.fields.push_back(fields[i]);
    found.push_back(std::move(hit));
    matched = 0;
  };
  match.each_place(bytes, [&](size_t at, size_t size) {
    if (recno == 0 || at >= start + length) {
      keep();
      recno = first + static_cast<long>(at / length);
      start = at - at % length;
      deleted = table.deleted_at(recno);
    }
    if (deleted) return start + length;
    const FieldSpan::Within in = span.within(at - start, size);
    if (in.field < 0) return at + 1;
    matched |= uint32_t{1} << in.field;
    return start + in.end;
  });
  keep();
}

void run_find(const FindOptions& options, int& status) {
  // Every field holds an empty text, and most hold blanks: such a text finds nothing.
  if (options.text.find_first_not_of(" \t") == std::string::npos)
    throw ToolError(kBadUsage, "find: give a text to find, not an empty or blank one");
  Catalogue catalogue(*options.place, UseMode::read_shared);
  Table& table = catalogue.table();
  const TextCodec code_page(table.language_driver());
  const TextMatch match(code_page, options.text);
  std::vector<int> fields = {table.field("TITLE"), table.field("STAR")};
  for (std::string_view song : tapes::songs) fields.push_back(table.field(song));
  static_assert(tapes::songs.size() + 2 <= 32, "a bit for each field searched");
  const FieldSpan span(table, fields);

  // The records in parts of a few thousand, each taken by the next of a few threads that
  // is free (a thread slowed by others' work leaves the rest to them); the search is the
  // work, the table only read. The search goes as fast as memory gives the bytes: past four
  // threads, each one more costs processor time for little less waiting.
  constexpr long kPart = 4096;
  const long count = table.reccount();
  const long parts_in_all = (count + kPart - 1) / kPart;
  const long threads = std::min<long>(
      parts_in_all, std::clamp<long>(static_cast<long>(std::thread::hardware_concurrency()), 1, 4));
  std::vector<std::vector<Found>> parts(static_cast<size_t>(parts_in_all));
  std::atomic<long> next{0}, done{0};
  Progress progress("find", count);
  {
    std::vector<std::thread> workers;
    for (long t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (long part; (part = next++) < parts_in_all;) {
          const long from = part * kPart + 1, to = std::min(count, from + kPart - 1);
          search_records(table, match, span, fields, from, to, parts[static_cast<size_t>(part)]);
          done += to - from + 1;
        }
      });
    }
    // Only this thread writes to the terminal, and only when it is one.
    if (progress_wanted()) {
      while (done.load() < count) {
        progress.step(done.load() & ~0x3FFFL);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    for (std::thread& worker : workers) worker.join();
  }
  std::vector<Found> found;
  for (auto& part : parts)
    for (Found& hit : part) found.push_back(std::move(hit));
  catalogue.throw_if_failed();

  Output out(options.json ? Output::Kind::data : Output::Kind::person);
  const int number = table.field("TNUM");
  const auto text_of = [&](int field) {
    std::string text;
    field_text(table, field, code_page, text);
    return text;
  };
  if (options.json) {
    nlohmann::ordered_json tapes = nlohmann::ordered_json::array();
    for (const Found& hit : found) {
      table.go_to(hit.record);
      nlohmann::ordered_json tape;
      const StoredNumber tnum = stored_number(table.bytes(number));
      tape["TNUM"] = tnum.blank
                         ? nlohmann::ordered_json()
                         : nlohmann::ordered_json(static_cast<long long>(table.number(number)));
      tape["TITLE"] = text_of(fields[0]);
      tape["STAR"] = text_of(fields[1]);
      nlohmann::ordered_json matched = nlohmann::ordered_json::array();
      for (int field : hit.fields) matched.push_back(table.field_spec(field).name);
      tape["MATCHED"] = matched;
      tapes.push_back(std::move(tape));
    }
    out.write(tapes.dump(1) + "\n");
  } else if (!found.empty()) {
    const size_t width = static_cast<size_t>(table.field_spec(fields[0]).width);
    std::string line;
    pad(line, "Tape", 4);
    pad(line, "Title", width);
    pad(line, "Artist", width);
    line += "Where\n";
    for (const Found& hit : found) {
      table.go_to(hit.record);
      std::string tnum(trim(table.bytes(number)));
      line.append(4 - std::min<size_t>(4, tnum.size()), ' ');
      pad(line, tnum, 0);
      pad(line, visible(text_of(fields[0])), width);
      pad(line, visible(text_of(fields[1])), width);
      for (size_t i = 0; i < hit.fields.size(); ++i)
        line += (i > 0 ? ", " : "") + where(table.field_spec(hit.fields[i]).name);
      line += '\n';
      out.write(line);
      line.clear();
    }
  }
  out.finish();
  if (found.empty()) std::fprintf(stderr, "no tape holds \"%s\"\n", visible(options.text).c_str());
  status = found.empty() ? kFindings : kDone;
}

}  // namespace

void add_find_command(CLI::App& app, Place& place, int& status) {
  auto options = std::make_shared<FindOptions>();
  options->place = &place;
  CLI::App* command = app.add_subcommand(
      "find", "the tapes with TEXT in their title, artist or a song (any case, any accents)");
  add_place_options(*command, place);
  command->add_option("TEXT", options->text, "the text to find")->required();
  command->add_flag("--json", options->json, "write the tapes found as JSON");
  command->callback([options, &status] { run_find(*options, status); });
}

}  // namespace tool
