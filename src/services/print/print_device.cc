// The text printers, and the choice of device by the printer's type.
#include "services/print/print_device.h"

#include <iconv.h>

#include <cerrno>

#include "services/print/printer_pdf.h"

namespace {

// The cp437 printer: the bytes as they are.
class Cp437Device : public PrintDevice {
 public:
  explicit Cp437Device(const std::string& target) : printer_target_(target), printer_(target) {}
  bool write(std::string_view bytes) override { return printer_.write(bytes); }
  bool close() override { return printer_.close(); }
  void set_waiting(std::function<void()> waiting) override {
    printer_.set_waiting(std::move(waiting));
  }
  void let_go() override { printer_.let_go(); }
  const Failure& failure() const override { return printer_.failure(); }

 protected:
  std::string printer_target_;
  Printer printer_;
};

// The utf-8 printer: each byte as the character it is in code page 437. Control bytes,
// line ends and form feeds among them, stay as they are, so the text round-trips.
class Utf8Device : public Cp437Device {
 public:
  explicit Utf8Device(const std::string& target)
      : Cp437Device(target), convert_(iconv_open("UTF-8", "CP437")) {}
  ~Utf8Device() override {
    if (convert_ != no_conversion()) iconv_close(convert_);
  }
  Utf8Device(const Utf8Device&) = delete;
  Utf8Device& operator=(const Utf8Device&) = delete;

  bool write(std::string_view bytes) override {
    if (failed_ || printer_.failed()) return false;
    // One byte becomes at most three.
    text_.resize(bytes.size() * 3);
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char* out = text_.data();
    size_t out_left = text_.size();
    if (convert_ == no_conversion() ||
        iconv(convert_, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1)) {
      failed_ = true;
      failure_ = {31, printer_target_,
                  dos_error_text(31) + ": no code page 437 to UTF-8 conversion"};
      return false;
    }
    return printer_.write(std::string_view(text_.data(), text_.size() - out_left));
  }
  bool close() override { return printer_.close() && !failed_; }
  const Failure& failure() const override { return failed_ ? failure_ : printer_.failure(); }

 private:
  static iconv_t no_conversion() { return reinterpret_cast<iconv_t>(-1); }
  iconv_t convert_;
  std::string text_;
  Failure failure_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<PrintDevice> open_print_device(const Dos& dos, std::string_view job) {
  switch (dos.printer_type()) {
    case PrinterType::utf8:
      return std::make_unique<Utf8Device>(dos.printer());
    case PrinterType::pdf:
      return open_pdf_device(dos, job);
    case PrinterType::cp437:
      break;
  }
  return std::make_unique<Cp437Device>(dos.printer());
}
