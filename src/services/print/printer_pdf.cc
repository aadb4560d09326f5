#include "services/print/printer_pdf.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/cp437.h"
#include "common/utf8.h"
#include "services/dos/file_system.h"
#include "services/print/printer_paper.h"
#include "services/print/printer_sheets.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SPOOL_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(SPOOL_LEAK_CHECK)
// The sanitizer builds' leak check looks past what is lost inside the system's libraries,
// once a process, not ours to free: fontconfig's while it reads its configuration, and
// glibc's list of locale folders when LOCPATH names one (newlocale, for the paper).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:__argz_add_sep\n";
}
#endif

namespace {

constexpr const char* font_family = "DejaVu Sans Mono";

std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

// The printer's font, loaded once for the run: the face at the size that gives 10
// characters per inch, the glyph of every byte, and where the baseline sits in a line.
struct PrinterFont {
  cairo_scaled_font_t* font = nullptr;
  std::array<unsigned long, 256> glyph{};
  double baseline = 0;
  // Below the baseline: the middle of the hyphen and its thickness; the bar's top and
  // bottom (negative above). Across a column: the middle of the bar and its width.
  double hyphen_middle = 0, hyphen_thickness = 0, bar_top = 0, bar_bottom = 0;
  double bar_middle = 0, bar_width = 0;
  std::string error;

  PrinterFont() {
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(font_family));
    FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, wanted, &result);
    FcPatternDestroy(wanted);
    FcChar8* family = nullptr;
    if (found == nullptr || FcPatternGetString(found, FC_FAMILY, 0, &family) != FcResultMatch ||
        std::string_view(reinterpret_cast<const char*>(family)) != font_family) {
      if (found != nullptr) FcPatternDestroy(found);
      error = std::string("the printer's font ") + font_family + " is not installed";
      return;
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(found);
    FcPatternDestroy(found);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    // Measured at 1 em = 1000 to find the size: the advance gives the width; the height is
    // stretched a little when the vertical bar is shorter than a line, so that bars on
    // lines one under the other join.
    cairo_matrix_t size;
    cairo_matrix_init_scale(&size, 1000, 1000);
    cairo_scaled_font_t* probe = cairo_scaled_font_create(face, &size, &identity, options);
    const cairo_text_extents_t bar = extents(probe, "|");
    const cairo_text_extents_t box = extents(probe, utf8(cp437_to_unicode(0xB3)));
    cairo_scaled_font_destroy(probe);
    const double x_scale = column_width * 1000 / bar.x_advance;
    double y_scale = x_scale;
    if (bar.height > 0) y_scale = std::max(x_scale, line_height * 1000 / bar.height * 1.02);
    cairo_matrix_init_scale(&size, x_scale, y_scale);
    font = cairo_scaled_font_create(face, &size, &identity, options);
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(face);
    // The box-drawing lines, which fill a line and more, are centred on it.
    baseline = line_height / 2 - (box.y_bearing + box.height / 2) * y_scale / 1000;
    const cairo_text_extents_t hyphen = extents(font, "-");
    hyphen_middle = hyphen.y_bearing + hyphen.height / 2;
    hyphen_thickness = hyphen.height;
    const cairo_text_extents_t drawn_bar = extents(font, "|");
    bar_top = drawn_bar.y_bearing;
    bar_bottom = drawn_bar.y_bearing + drawn_bar.height;
    bar_middle = drawn_bar.x_bearing + drawn_bar.width / 2;
    bar_width = drawn_bar.width;
    for (int b = 1; b < 256; ++b) {
      glyph[b] = glyph_of(font, utf8(cp437_to_unicode(static_cast<unsigned char>(b))));
    }
  }
  ~PrinterFont() {
    if (font != nullptr) cairo_scaled_font_destroy(font);
  }
  PrinterFont(const PrinterFont&) = delete;
  PrinterFont& operator=(const PrinterFont&) = delete;

  static unsigned long glyph_of(cairo_scaled_font_t* scaled, const std::string& s) {
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    unsigned long index = 0;
    if (cairo_scaled_font_text_to_glyphs(scaled, 0, 0, s.data(), static_cast<int>(s.size()),
                                         &glyphs, &count, nullptr, nullptr,
                                         nullptr) == CAIRO_STATUS_SUCCESS &&
        count > 0)
      index = glyphs[0].index;
    cairo_glyph_free(glyphs);
    return index;
  }
  static cairo_text_extents_t extents(cairo_scaled_font_t* scaled, const std::string& s) {
    cairo_glyph_t glyph{glyph_of(scaled, s), 0, 0};
    cairo_text_extents_t e{};
    cairo_scaled_font_glyph_extents(scaled, &glyph, 1, &e);
    return e;
  }
};

const PrinterFont& printer_font() {
  static const PrinterFont font;
  return font;
}

std::string two(int n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

class PdfDevice : public PrintDevice {
 public:
  PdfDevice(const Dos& dos, std::string_view job, JobColumns job_columns)
      : fs_(dos.file_system()),
        target_(dos.printer()),
        job_(job),
        paper_(paper_size(dos.paper(), job_columns)),
        layout_(dos.paper(), [this](const std::vector<std::string>& s) { sheet(s); }) {
    const Clock now = dos.now();
    stamp_ = std::to_string(now.year) + two(now.month) + two(now.day) + "-" + two(now.hour) +
             two(now.minute) + two(now.second);
  }
  ~PdfDevice() override { close(); }
  PdfDevice(const PdfDevice&) = delete;
  PdfDevice& operator=(const PdfDevice&) = delete;

  bool write(std::string_view bytes) override {
    if (failed_) return false;
    layout_.write(bytes);
    return !failed_;
  }
  void end_label() override {
    if (!failed_) layout_.end_label();
  }
  bool close() override;
  void set_waiting(std::function<void()> waiting) override {
    waiting_ = std::move(waiting);
    if (printer_) printer_->set_waiting(waiting_);
  }
  void let_go() override {
    let_go_ = true;
    if (printer_) printer_->let_go();
  }
  const Failure& failure() const override { return failure_; }

 private:
  bool piped() const { return !target_.empty() && target_[0] == '|'; }
  std::string final_name(int take) const {
    std::string name = target_;
    if (name.back() != '/') name += '/';
    name += stamp_;
    name += '-';
    name += job_;
    // A job the program's end cut short is never taken for a whole one.
    if (let_go_) name += "-cut-short";
    if (take > 1) {
      name += '-';
      name += std::to_string(take);
    }
    return name += ".pdf";
  }
  bool start();
  void sheet(const std::vector<std::string>& lines);
  void rules(const std::vector<std::string>& lines);
  bool place_file();
  void fail(int err, const std::string& file, const std::string& cause = {}) {
    if (failed_) return;
    failed_ = true;
    failure_.dos_error = dos_error_for_errno(err);
    failure_.file = file;
    failure_.cause = dos_error_text(failure_.dos_error) + (cause.empty() ? "" : ": " + cause);
  }
  void fail(const Failure& failure) {
    if (failed_) return;
    failed_ = true;
    failure_ = failure;
    if (!piped()) failure_.file = final_name(1);
  }
  static cairo_status_t out(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<PdfDevice*>(closure);
    const bool ok =
        self->printer_->write(std::string_view(reinterpret_cast<const char*>(data), length));
    return ok ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }

  FileSystem& fs_;
  std::string target_, job_, stamp_;
  PaperSize paper_;
  SheetLayout layout_;
  std::unique_ptr<Printer> printer_;
  std::function<void()> waiting_;
  bool let_go_ = false;
  std::string temp_;  // the hidden file the document is written to, in the folder
  int temp_fd_ = -1;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::vector<cairo_glyph_t> glyphs_;
  bool closed_ = false, failed_ = false;
  Failure failure_;
};

// The document starts with its first sheet, so a job with nothing on paper makes none.
bool PdfDevice::start() {
  const PrinterFont& font = printer_font();
  if (font.font == nullptr) {
    fail(ENOENT, font_family, font.error);
    return false;
  }
  if (piped()) {
    printer_ = std::make_unique<Printer>(target_);
  } else {
    const std::string hidden =
        target_ + (target_.back() == '/' ? "." : "/.") + stamp_ + "-" + job_ + ".pdf.";
    std::string name;
    temp_fd_ = create_unguessable(fs_, hidden, 6, "", O_RDWR, 0666, name);
    if (temp_fd_ < 0) {
      // Nothing is looked for but the folder: when it is missing, the path is not found.
      fail(errno == ENOENT ? ENOTDIR : errno, final_name(1));
      return false;
    }
    temp_ = name;
    printer_ = std::make_unique<Printer>(temp_, &fs_);
  }
  printer_->set_waiting(waiting_);
  if (let_go_) printer_->let_go();
  surface_ = cairo_pdf_surface_create_for_stream(out, this, paper_.width, paper_.height);
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, job_.c_str());
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "SpoolChronicle");
  cr_ = cairo_create(surface_);
  cairo_set_scaled_font(cr_, font.font);
  return true;
}

// Each line is one run of glyphs; the blanks between are left out. The document maps each
// glyph back to its character (from the font's own table), so the text reads back out.
void PdfDevice::sheet(const std::vector<std::string>& lines) {
  if (failed_ || (cr_ == nullptr && !start())) return;
  const PrinterFont& font = printer_font();
  const double left = paper_.left;
  const double top = paper_.top + font.baseline;
  for (size_t row = 0; row < lines.size(); ++row) {
    glyphs_.clear();
    const std::string& line = lines[row];
    const double y = top + static_cast<double>(row) * line_height;
    const size_t end = line.find_last_not_of(' ') + 1;
    for (size_t col = 0; col < end; ++col) {
      const auto b = static_cast<unsigned char>(line[col]);
      if (b == ' ') continue;
      glyphs_.push_back({font.glyph[b], left + static_cast<double>(col) * column_width, y});
    }
    if (glyphs_.empty()) continue;
    cairo_show_glyphs(cr_, glyphs_.data(), static_cast<int>(glyphs_.size()));
  }
  rules(lines);
  cairo_show_page(cr_);
  if (printer_->failed())
    fail(printer_->failure());
  else if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS)
    fail(EIO, piped() ? target_ : final_name(1), cairo_status_to_string(cairo_status(cr_)));
}

// A box's top or bottom: a run of hyphens with a bar at each end of it on the line below
// (or above). The font's hyphens leave gaps between them and the bars; the rule is drawn
// from bar to bar, and down (or up) to where the bars begin.
void PdfDevice::rules(const std::vector<std::string>& lines) {
  const PrinterFont& font = printer_font();
  auto bar_at = [&](size_t row, size_t col) {
    return row < lines.size() && col < lines[row].size() && lines[row][col] == '|';
  };
  auto x_of = [&](size_t col) {
    return paper_.left + static_cast<double>(col) * column_width + font.bar_middle;
  };
  auto baseline_of = [&](size_t row) {
    return paper_.top + font.baseline + static_cast<double>(row) * line_height;
  };
  bool drawn = false;
  for (size_t row = 0; row < lines.size(); ++row) {
    const std::string& line = lines[row];
    for (size_t a = line.find("--"); a != std::string::npos; a = line.find("--", a)) {
      const size_t b = std::min(line.find_first_not_of('-', a), line.size());
      if (a == 0) {
        a = b;
        continue;
      }
      const double y = baseline_of(row) + font.hyphen_middle;
      const double half = font.hyphen_thickness / 2, bar = font.bar_width;
      for (const size_t other : {row + 1, row - 1}) {
        if (!bar_at(other, a - 1) || !bar_at(other, b)) continue;
        // Between the rule's middle and the end of the bars.
        const double end =
            other > row ? baseline_of(other) + font.bar_top : baseline_of(other) + font.bar_bottom;
        cairo_rectangle(cr_, x_of(a - 1) - bar / 2, y - half, x_of(b) - x_of(a - 1) + bar,
                        2 * half);
        for (const size_t col : {a - 1, b})
          cairo_rectangle(cr_, x_of(col) - bar / 2, std::min(y, end), bar, std::abs(end - y));
        drawn = true;
        break;
      }
      a = b;
    }
  }
  if (drawn) cairo_fill(cr_);
}

bool PdfDevice::close() {
  if (closed_) return !failed_;
  closed_ = true;
  if (!failed_) layout_.finish();
  if (cr_ == nullptr) return !failed_;
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_finish(surface_);
  const cairo_status_t status = cairo_surface_status(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  if (status != CAIRO_STATUS_SUCCESS && !printer_->failed())
    fail(EIO, piped() ? target_ : final_name(1), cairo_status_to_string(status));
  if (!printer_->close()) fail(printer_->failure());
  if (!piped()) {
    if (!failed_ && fs_.fsync(temp_fd_) != 0) fail(errno, final_name(1));
    fs_.close(temp_fd_);
    temp_fd_ = -1;
    if (failed_ || !place_file()) fs_.unlink(temp_);
  }
  return !failed_;
}

// The complete document takes the first free name: a name taken is never replaced.
bool PdfDevice::place_file() {
  for (int take = 1; take < 1000; ++take) {
    const std::string name = final_name(take);
    if (fs_.rename_new(temp_, name) == 0) {
      // The document's name is on the disk before the job counts as printed; when it
      // cannot be, the job fails, though the document is in place.
      if (fs_.sync_folder(name) != 0) fail(errno, name);
      return true;
    }
    if (errno != EEXIST) {
      fail(errno, name);
      return false;
    }
  }
  fail(EEXIST, final_name(1));
  return false;
}

}  // namespace

std::unique_ptr<PrintDevice> open_pdf_device(const Dos& dos, std::string_view job,
                                             JobColumns job_columns) {
  return std::make_unique<PdfDevice>(dos, job, job_columns);
}
