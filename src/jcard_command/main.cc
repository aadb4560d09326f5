// spoolchronicle-jcard: the J-cards of a range of tapes as one PDF document, run by
// `spoolchronicle-tool jcard`. Tapes in number order (or title order), deleted records
// left out, those numbered from --from to --to; the text decoded from the table's code
// page. The document goes to -o FILE (default jcards-YYYYMMDD-HHMMSS.pdf here), written
// beside it and renamed into place, never over a file; or with --printer where the pdf
// printer sends its documents (SPOOL_PRINTER: a folder, or |command). A range with no
// tapes writes nothing.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "jcard/card_document.h"
#include "layout/tape_layout.h"
#include "services/dos/file_system.h"
#include "tool/records.h"
#include "tool/tool.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SPOOL_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(SPOOL_LEAK_CHECK)
// What the font libraries keep for the life of the process is theirs, not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libglib\nleak:libgobject\n"
         "leak:libharfbuzz\nleak:libcairo\nleak:__argz_add_sep\n";
}
#endif

namespace {

using tool::ToolError;

struct Options {
  tool::Place place;
  long from = 0, to = 9999;
  std::string order = "number", paper, flap, output;
  bool printer = false;
};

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

// The tapes of the range, in the order asked for.
std::vector<jcard::Tape> tapes_of(Table& table, const Options& options) {
  const tool::TextCodec code_page(table.language_driver());
  const std::vector<long> records = tool::record_order(
      table, options.order == "title" ? tool::Order::title : tool::Order::number, false);
  const int tnum = table.field("TNUM"), title = table.field("TITLE"), star = table.field("STAR");
  std::vector<jcard::Tape> out;
  std::string text;
  for (const long n : records) {
    text.clear();
    tool::field_text_of(table, n, tnum, code_page, text);
    const long number = std::strtol(text.c_str(), nullptr, 10);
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
  NewFile(FileSystem& fs, std::string folder, const std::string& when) : fs_(fs) {
    if (folder.empty()) folder = ".";
    const std::string hidden = folder + (folder.back() == '/' ? "." : "/.") + when + "-jcards.pdf.";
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
  bool write(std::string_view bytes) {
    if (error_ == 0) error_ = write_at(fs_, fd_, bytes.data(), bytes.size(), written_);
    written_ += static_cast<off_t>(bytes.size());
    return error_ == 0;
  }
  // Syncs the file and gives it the first free name `name(take)` gives (take 1, 2, ...
  // while `more` is true, else only 1), then syncs the folder; the name it got.
  std::string place(const std::function<std::string(int)>& name, bool more) {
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
  FileSystem& fs_;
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

int run(const Options& options) {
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
  NewFile file(host_file_system(), folder, when);
  {
    jcard::Document document(width, height, flap,
                             [&](std::string_view b) { return file.write(b); });
    for (const jcard::Tape& t : tapes) document.add(t);
    if (!document.finish()) file.fail();
  }
  std::string placed;
  if (options.printer) {
    placed = file.place(
        [&](int take) {
          return folder + "/" + when + "-jcards" + (take > 1 ? "-" + std::to_string(take) : "") +
                 ".pdf";
        },
        true);
  } else if (options.output.empty()) {
    placed = file.place(
        [&](int take) {
          return "jcards-" + when + (take > 1 ? "-" + std::to_string(take) : "") + ".pdf";
        },
        true);
  } else {
    placed = file.place([&](int) { return options.output; }, false);
  }
  std::printf("%s: %zu J-cards\n", placed.c_str(), tapes.size());
  return tool::kDone;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  CLI::App app("The J-cards of a range of tapes, at true size, as one PDF document.",
               "spoolchronicle-tool jcard");
  Options options;
  tool::add_place_options(app, options.place);
  app.add_option("--from", options.from, "the first tape number (default 0)");
  app.add_option("--to", options.to, "the last tape number (default 9999)");
  app.add_option("--order", options.order, "number (default) or title");
  app.add_option("--paper", options.paper, "A4 or Letter (default: SPOOL_PAPER, the locale's)");
  app.add_option("--flap", options.flap, "extended: the four-panel card");
  app.add_option("-o,--output", options.output,
                 "the file to write (default: jcards-YYYYMMDD-HHMMSS.pdf here)");
  app.add_flag("--printer", options.printer, "send it where the pdf printer sends (SPOOL_PRINTER)");
  try {
    app.parse(argc, argv);
    return run(options);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? tool::kDone : tool::kBadUsage;
  } catch (const ToolError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "spoolchronicle-tool: %s\n", e.what());
    return e.status;
  }
}
