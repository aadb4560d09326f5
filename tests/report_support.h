// Helpers for the report tests: a temporary drive C holding a table written by the .DBF
// builder, the table opened on it, and the printer's bytes after a listing.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbf_builder.h"
#include "services/dos/dos.h"
#include "services/print/print_service.h"
#include "services/report/report_service.h"
#include "services/screen/screen.h"
#include "services/table/table.h"

namespace report_testing {

inline std::string golden(const std::string& name) {
  return testing_dbf::read_file(std::string(SPOOL_SOURCE_DIR) + "/tests/golden/" + name);
}

// Drive C is a fresh folder under /tmp, removed at the end; the clock reads 2026-12-20.
class Drive {
 public:
  Drive() {
    char pattern[] = "/tmp/spool-report-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    dos_ = std::make_unique<Dos>(
        std::map<std::string, std::string>{{"SPOOL_DRIVE_C", dir_},
                                           {"SPOOL_CLOCK", "2026-12-20 10:00:00"},
                                           {"SPOOL_PRINTER", dir_ + "/PRINTER.TXT"}});
    table_ = std::make_unique<Table>(*dos_);
    table_->set_failure_handler([this](const Failure& f) { failures.push_back(f); });
  }
  ~Drive() {
    table_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    testing_dbf::write_file(file(name), bytes);
  }

  // Writes C:LIST.DBF and opens it, in record order.
  Table& open(const std::vector<testing_dbf::Field>& fields,
              const std::vector<testing_dbf::Record>& records) {
    write("LIST.DBF", testing_dbf::table_bytes(fields, records));
    if (!table_->use("C:LIST.DBF")) throw std::runtime_error("the test table did not open");
    return *table_;
  }

  // Runs the listing to C:PRINTER.TXT; the printer's bytes ("" when nothing was printed).
  std::string print(const ReportDefinition& definition, bool* printed = nullptr,
                    Failure* failure = nullptr) {
    Screen screen;
    Failure f;
    bool ok;
    {
      PrintService service(screen, *dos_);
      service.set_console(false);
      ok = report_form(definition, *table_, service, *dos_, f);
    }
    if (printed) *printed = ok;
    if (failure) *failure = f;
    return testing_dbf::read_file(file("PRINTER.TXT"));
  }

  const Dos& dos() const { return *dos_; }
  Table& table() { return *table_; }
  std::vector<Failure> failures;

 private:
  std::string dir_;
  std::unique_ptr<Dos> dos_;
  std::unique_ptr<Table> table_;
};

// A tape record for the tape table's fields.
inline testing_dbf::Record tape(int tnum, const std::string& title, const std::string& star) {
  return {{{"TNUM", std::to_string(tnum)}, {"TITLE", title}, {"STAR", star}}};
}

}  // namespace report_testing
