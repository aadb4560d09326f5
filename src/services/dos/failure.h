// A failed file or device operation, as the failure report shows it, and the DOS error
// codes and words it is told in. Every service reports its failures this way.
#pragma once

#include <string>

struct Failure {
  int dos_error = 0;  // 2 file not found, 3 path not found, 5 access denied,
                      // 13 invalid data, 15 invalid drive, 29 write fault,
                      // 32 sharing violation, 39 disk full, ...
  std::string file;   // the file's full name, as the host knows it
  std::string cause;  // the cause in words ("file not found", "record count past the end")
};

// The DOS error code for a host errno value.
int dos_error_for_errno(int err);
// The words for a DOS error code.
std::string dos_error_text(int dos_error);
