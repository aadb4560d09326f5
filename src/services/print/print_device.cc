// The cp437 printer, and the choice of device by the printer's type.
#include "services/print/print_device.h"

#include "services/print/printer_pdf.h"
#include "services/print/printer_utf8.h"

namespace {

// The cp437 printer: the bytes as they are.
class Cp437Device : public PrintDevice {
 public:
  explicit Cp437Device(const Dos& dos) : printer_(dos.printer(), &dos.file_system()) {}
  bool write(std::string_view bytes) override { return printer_.write(bytes); }
  size_t batch() const override { return Printer::piece; }
  bool close() override { return printer_.close(); }
  void set_waiting(std::function<void()> waiting) override {
    printer_.set_waiting(std::move(waiting));
  }
  void let_go() override { printer_.let_go(); }
  const Failure& failure() const override { return printer_.failure(); }

 private:
  Printer printer_;
};

}  // namespace

std::unique_ptr<PrintDevice> open_print_device(const Dos& dos, std::string_view job,
                                               JobColumns columns) {
  switch (dos.printer_type()) {
    case PrinterType::utf8:
      return open_utf8_device(dos, columns);
    case PrinterType::pdf:
      return open_pdf_device(dos, job, columns);
    case PrinterType::cp437:
      break;
  }
  return std::make_unique<Cp437Device>(dos);
}
