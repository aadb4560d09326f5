// Where a print job's bytes go, by the type of printer (SPOOL_PRINTER_TYPE):
//
//   cp437  the bytes as they are, appended to the printer file or piped to the command
//   utf-8  the pdf printer's sheets as UTF-8 text for a print system's text filter, each
//          sheet ended by a form feed, to the same file or command
//   pdf    one PDF document per job, in a folder or piped to the command
//
// A device is opened at a job's first byte and closed when printing stops. `end_label`
// says the bytes since the last mark were one label, to be kept on one sheet. After a
// failure `write` returns false and `failure()` says why; later bytes are dropped.
//
// `batch` is how many bytes the device takes best in one write: the print service gathers
// that many before it passes them on, and tells such a device of no label's end (the cp437
// printer, whose file or command takes the bytes in pieces). A device of batch 0 gets the
// bytes at every loop turn and every label's end (the pdf and the utf-8 printer, which lay
// out their sheets as the bytes come).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "services/dos/dos.h"

class PrintDevice {
 public:
  virtual ~PrintDevice() = default;
  virtual bool write(std::string_view bytes) = 0;
  virtual void end_label() {}
  virtual size_t batch() const { return 0; }
  // Everything reaches the printer; false when it did not.
  virtual bool close() = 0;
  // Called every few milliseconds while the device waits for the printer (the loop turn).
  virtual void set_waiting(std::function<void()> waiting) = 0;
  // The program is ending: from now on nothing waits for the printer; what it takes at once
  // is written, and a command still running is left to end by itself.
  virtual void let_go() = 0;
  virtual const Failure& failure() const = 0;
};

// The columns a job prints in: `count` of them from `first` (0 the first of the line).
struct JobColumns {
  int first = 0;
  int count = 80;
};

// The device of the printer the settings name, for the job `job` ("catalogue",
// "front-labels", "case-labels", "listing").
std::unique_ptr<PrintDevice> open_print_device(const Dos& dos, std::string_view job,
                                               JobColumns columns = {});
