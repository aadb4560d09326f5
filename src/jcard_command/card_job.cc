#include "jcard_command/card_job.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "jcard/card_document.h"
#include "layout/tape_layout.h"
#include "tool/shared/output_file.h"
#include "tool/shared/records.h"

namespace jcard_job {
namespace {

using tool::ToolError;

std::string two(int n) {
  return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

std::string stamp(const Clock& now) {
  return std::to_string(now.year) + two(now.month) + two(now.day) + "-" + two(now.hour) +
         two(now.minute) + two(now.second);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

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
  if (!ok) throw ToolError(tool::kBadUsage, "the font DejaVu Sans is not installed");
}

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

// The tapes of the range, in the order asked for. A blank record is no tape; a number the
// table does not hold as a number makes no card, and a line names its record as check does.
std::vector<jcard::Tape> tapes_of(Table& table, const Options& options) {
  const tool::TextCodec code_page(table.language_driver());
  const std::vector<long> records = tool::record_order(
      table, options.order == "title" ? tool::Order::title : tool::Order::number, false);
  const int tnum = table.field("TNUM"), title = table.field("TITLE"), star = table.field("STAR");
  std::vector<jcard::Tape> out;
  for (const long n : records) {
    if (blank_record(table, n)) continue;
    const std::string_view bytes = table.bytes_of(n, tnum);
    const tool::StoredNumber stored = tool::stored_number(bytes);
    if (!stored.blank && !stored.valid) {
      std::fprintf(stderr,
                   "spoolchronicle-tool jcard: %s, record %ld, field TNUM: \"%s\" does not read "
                   "as a number: no card\n",
                   std::string(tapes::table_name).c_str(), n,
                   tool::visible(code_page.decode(bytes)).c_str());
      continue;
    }
    const long number =
        stored.blank ? 0 : std::strtol(std::string(stored.text).c_str(), nullptr, 10);
    if (number < options.from || number > options.to) continue;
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

// A file written whole under a hidden name in `folder`, then given the first of the names
// that is free; nothing is ever replaced. The hidden name is the pdf printer's pattern
// (".STAMP-jcards.pdf.XXXXXX"), so that check lists one a killed run leaves and repair
// removes it. Every call goes through the file system the power-cut tests fake.
class NewFile {
 public:
  NewFile(FileSystem& fs, const std::string& in, const std::string& when) : fs_(fs) {
    const std::string folder = in.empty() ? std::string(".") : in;
    std::string hidden = folder;
    hidden += folder.back() == '/' ? "." : "/.";
    hidden += when;
    hidden += "-jcards.pdf.";
    fd_ = create_unguessable(fs_, hidden, 6, "", O_WRONLY, 0666, temp_);
    if (fd_ < 0) throw ToolError(tool::kBadUsage, folder + ": " + std::strerror(errno));
  }
  ~NewFile() {
    if (fd_ >= 0) fs_.close(fd_);
    if (!placed_) fs_.unlink(temp_);
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  void fail() {
    if (error_ == 0) error_ = EIO;
  }
  // The document comes in many small pieces: they go out a buffer at a time.
  bool write(std::string_view bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= buffer_size) flush();
    return error_ == 0;
  }
  // Syncs the file and gives it the first free name `name(take)` gives (take 1, 2, ...
  // while `more` is true, else only 1), then syncs the folder; the name it got.
  std::string place(const std::function<std::string(int)>& name, bool more) {
    flush();
    if (error_ == 0 && fs_.fsync(fd_) != 0) error_ = errno;
    if (error_ != 0) throw ToolError(tool::kBadUsage, name(1) + ": " + std::strerror(error_));
    for (int take = 1; take < 1000; ++take) {
      const std::string target = name(take);
      if (fs_.rename_new(temp_, target) == 0) {
        placed_ = true;
        if (fs_.sync_folder(target) != 0)
          throw ToolError(tool::kBadUsage, target + ": " + std::strerror(errno));
        return target;
      }
      if (errno != EEXIST || !more)
        throw ToolError(tool::kBadUsage,
                        target + ": " +
                            (errno == EEXIST ? "a file of that name is there: nothing replaced"
                                             : std::strerror(errno)));
    }
    throw ToolError(tool::kBadUsage, name(1) + ": every name taken");
  }

 private:
  static constexpr size_t buffer_size = 64 * 1024;
  void flush() {
    if (error_ == 0 && !buffer_.empty())
      error_ = write_at(fs_, fd_, buffer_.data(), buffer_.size(), written_);
    written_ += static_cast<off_t>(buffer_.size());
    buffer_.clear();
  }

  FileSystem& fs_;
  std::string buffer_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
  off_t written_ = 0;
  bool placed_ = false;
};

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int run(const Options& options, FileSystem& fs) {
  if (options.order != "number" && options.order != "title")
    throw ToolError(tool::kBadUsage,
                    "--order takes number or title, not \"" + options.order + "\"");
  if (!options.flap.empty() && options.flap != "extended")
    throw ToolError(tool::kBadUsage, "--flap takes extended, not \"" + options.flap + "\"");
  const std::string paper_name = lower(options.paper);
  if (!paper_name.empty() && paper_name != "a4" && paper_name != "letter")
    throw ToolError(tool::kBadUsage, "--paper takes A4 or Letter, not \"" + options.paper + "\"");
  if (options.printer && !options.output.empty())
    throw ToolError(tool::kBadUsage, "give either -o or --printer");
  const Dos settings = tool::place_settings(options.place);
  const Paper paper = paper_name.empty()       ? settings.paper()
                      : paper_name == "letter" ? Paper::letter
                                               : Paper::a4;
  need_font();
  tool::Catalogue catalogue(options.place, UseMode::read_shared);
  const std::vector<jcard::Tape> tapes = tapes_of(catalogue.table(), options);
  catalogue.throw_if_failed();
  if (tapes.empty()) {
    std::fprintf(stderr,
                 "spoolchronicle-tool jcard: no tapes numbered %ld to %ld: no document written\n",
                 options.from, options.to);
    return tool::kDone;
  }
  const std::string when = stamp(settings.now());
  // Where a pdf-type printout goes: SPOOL_PRINTER, else the current directory (whatever
  // the type of the printer the program prints to).
  std::string target;
  if (options.printer) {
    const char* named = std::getenv("SPOOL_PRINTER");
    target = settings.printer_type() == PrinterType::pdf || (named != nullptr && *named != '\0')
                 ? settings.printer()
                 : ".";
  }
  const double width = paper == Paper::letter ? 612 : 595.2756,
               height = paper == Paper::letter ? 792 : 841.8898;
  const jcard::Flap flap = options.flap.empty() ? jcard::Flap::standard : jcard::Flap::extended;
  // "-", a device, a FIFO or a descriptor's name (/dev/stdout) takes the document as a
  // stream, as export's -o does; the tapes' count then goes unsaid.
  if (!options.printer && (options.output == "-" || tool::names_a_stream(options.output))) {
    tool::Output stream(options.output == "-" ? "" : options.output, catalogue.table().path(),
                        tool::Output::Kind::data);
    jcard::Document document(width, height, flap, [&](std::string_view b) {
      stream.write(b);
      return true;
    });
    for (const jcard::Tape& t : tapes) document.add(t);
    if (!document.finish()) throw ToolError(tool::kBadUsage, "the document could not be made");
    stream.finish();
    return tool::kDone;
  }
  if (!target.empty() && target[0] == '|') {
    Printer printer(target);
    jcard::Document document(width, height, flap,
                             [&](std::string_view b) { return printer.write(b); });
    for (const jcard::Tape& t : tapes) document.add(t);
    const bool made = document.finish();
    if (!printer.close() || !made)
      throw ToolError(tool::kBadUsage, target + ": " + printer.failure().cause);
    return tool::kDone;
  }
  std::string folder = options.printer          ? target
                       : options.output.empty() ? "."
                                                : folder_of(options.output);
  // The document's name is said once it is in place.
  tool::Output report;
  report.before_change();
  NewFile file(fs, folder, when);
  {
    jcard::Document document(width, height, flap,
                             [&](std::string_view b) { return file.write(b); });
    for (const jcard::Tape& t : tapes) document.add(t);
    if (!document.finish()) file.fail();
  }
  // The second and later takes of a name: "-2", "-3", ...
  auto take_mark = [](int take) {
    std::string mark;
    if (take > 1) mark = '-', mark += std::to_string(take);
    return mark;
  };
  std::string placed;
  if (options.printer) {
    placed = file.place(
        [&](int take) { return folder + "/" + when + "-jcards" + take_mark(take) + ".pdf"; }, true);
  } else if (options.output.empty()) {
    placed =
        file.place([&](int take) { return "jcards-" + when + take_mark(take) + ".pdf"; }, true);
  } else {
    placed = file.place([&](int) { return options.output; }, false);
  }
  report.print("%s: %zu J-cards\n", placed.c_str(), tapes.size());
  report.finish_after_change();
  return tool::kDone;
}

}  // namespace jcard_job
