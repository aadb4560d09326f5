// A PDF document drawn with cairo whose bytes go to a function as cairo makes them: the
// J-cards' and the shell labels'. What the function throws is kept from cairo (nothing may
// pass through it) and thrown again at the next sheet or at the end; once it fails or
// throws, nothing more is written.
#pragma once
#ifndef SPOOL_JCARD_INTERNAL
#error "internal to the jcard service: include jcard/card_document.h"
#endif

#include <exception>
#include <functional>
#include <string_view>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace jcard {

class PdfStream {
 public:
  using Out = std::function<bool(std::string_view)>;
  PdfStream(double sheet_width, double sheet_height, const char* title, Out out);
  ~PdfStream();
  PdfStream(const PdfStream&) = delete;
  PdfStream& operator=(const PdfStream&) = delete;

  cairo_t* cr() const { return cr_; }
  bool failed() const { return failed_; }
  // Ends a sheet; throws what `out` threw.
  void next_sheet();
  // Ends the document (with its last sheet when `open_sheet`); throws what `out` threw;
  // false when it could not be made or written.
  bool finish(bool open_sheet);

 private:
  static unsigned write(void* closure, const unsigned char* data, unsigned int length);
  void throw_what_out_threw();

  Out out_;
  bool failed_ = false;
  std::exception_ptr thrown_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

}  // namespace jcard
