#include "jcard/pdf_stream.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <utility>

namespace jcard {

PdfStream::PdfStream(double sheet_width, double sheet_height, const char* title, Out out)
    : out_(std::move(out)) {
  surface_ = cairo_pdf_surface_create_for_stream(
      [](void* closure, const unsigned char* data, unsigned int length) {
        return static_cast<cairo_status_t>(write(closure, data, length));
      },
      this, sheet_width, sheet_height);
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title);
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "SpoolChronicle");
  cr_ = cairo_create(surface_);
  cairo_set_source_rgb(cr_, 0, 0, 0);
}

PdfStream::~PdfStream() {
  if (cr_ != nullptr) cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

unsigned PdfStream::write(void* closure, const unsigned char* data, unsigned int length) {
  auto* self = static_cast<PdfStream*>(closure);
  if (self->failed_) return CAIRO_STATUS_WRITE_ERROR;
  try {
    if (self->out_(std::string_view(reinterpret_cast<const char*>(data), length)))
      return CAIRO_STATUS_SUCCESS;
  } catch (...) {
    self->thrown_ = std::current_exception();
  }
  self->failed_ = true;
  return CAIRO_STATUS_WRITE_ERROR;
}

void PdfStream::throw_what_out_threw() {
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
}

void PdfStream::next_sheet() {
  cairo_show_page(cr_);
  throw_what_out_threw();
}

bool PdfStream::finish(bool open_sheet) {
  if (cr_ == nullptr) return !failed_;
  if (open_sheet) cairo_show_page(cr_);
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_finish(surface_);
  throw_what_out_threw();
  return !failed_ && cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
}

}  // namespace jcard
