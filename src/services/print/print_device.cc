// The text printers, and the choice of device by the printer's type.
#include "services/print/print_device.h"

#include "common/conversion.h"
#include "services/print/printer_pdf.h"

namespace {

// The cp437 printer: the bytes as they are.
class Cp437Device : public PrintDevice {
 public:
  explicit Cp437Device(const Dos& dos)
      : printer_target_(dos.printer()), printer_(dos.printer(), &dos.file_system()) {}
  bool write(std::string_view bytes) override { return printer_.write(bytes); }
  size_t batch() const override { return Printer::piece; }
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
// line ends and form feeds among them, stay as they are, so the text round-trips; but a
// form feed before the job's first ink is left out, since a spooler of today starts every
// job on a fresh sheet and would feed a blank one.
class Utf8Device : public Cp437Device {
 public:
  explicit Utf8Device(const Dos& dos) : Cp437Device(dos), convert_("UTF-8", "CP437") {}
  Utf8Device(const Utf8Device&) = delete;
  Utf8Device& operator=(const Utf8Device&) = delete;

  bool write(std::string_view bytes) override {
    if (failed_ || printer_.failed()) return false;
    if (!inked_) {
      leading_.clear();
      for (size_t at = 0; at < bytes.size() && !inked_; ++at) {
        const char c = bytes[at];
        if (c == '\f') continue;
        if (c != '\r' && c != '\n' && c != ' ') {
          inked_ = true;
          leading_.append(bytes.substr(at));
        } else {
          leading_ += c;
        }
      }
      bytes = leading_;
    }
    text_.clear();
    if (!convert_.convert(bytes, text_)) {
      failed_ = true;
      failure_ = {31, printer_target_,
                  dos_error_text(31) + ": no code page 437 to UTF-8 conversion"};
      return false;
    }
    return printer_.write(text_);
  }
  bool close() override { return printer_.close() && !failed_; }
  const Failure& failure() const override { return failed_ ? failure_ : printer_.failure(); }

 private:
  Conversion convert_;
  std::string text_, leading_;
  bool inked_ = false;
  Failure failure_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<PrintDevice> open_print_device(const Dos& dos, std::string_view job,
                                               JobColumns columns) {
  switch (dos.printer_type()) {
    case PrinterType::utf8:
      return std::make_unique<Utf8Device>(dos);
    case PrinterType::pdf:
      return open_pdf_device(dos, job, columns);
    case PrinterType::cp437:
      break;
  }
  return std::make_unique<Cp437Device>(dos);
}
