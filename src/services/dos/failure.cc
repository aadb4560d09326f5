/*
 * Turns a host errno into a DOS error code and a DOS code into words, in two separate switches;
 * `host_failure` chains them, so ENOSPC becomes 39 and then "disk full". Many errno values share
 * one code, so the errno can't be recovered from it.
 */
#include "services/dos/failure.h"

#include <cerrno>

int dos_error_for_errno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case ENXIO:
    case ENODEV:
      return 21;
    case ESPIPE:
      return 25;
    case EIO:
    case EPIPE:
      return 29;
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ: where they are equal, as on Linux, a second case
    // label of the same value would not compile.
    case EWOULDBLOCK:
#endif
    // A lock refused under LOCK_NB in `FileReplacement::commit` arrives here and is told as a
    // sharing violation.
    case EAGAIN:
    case EBUSY:
      return 32;
    case EDEADLK:
      return 33;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 39;
    case EEXIST:
      return 80;
    case EINVAL:
      return 87;
    // An errno not listed still counts as a failure, never as 0.
    default:
      return 31;
  }
}

std::string dos_error_text(int dos_error) {
  switch (dos_error) {
    case 1:
      return "invalid function";
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    case 6:
      return "invalid handle";
    case 8:
      return "insufficient memory";
    case 13:
      return "invalid data";
    case 15:
      return "invalid drive";
    case 19:
      return "disk write-protected";
    case 21:
      return "drive not ready";
    case 25:
      return "seek error";
    case 28:
      return "printer out of paper";
    case 29:
      return "write fault";
    case 30:
      return "read fault";
    case 31:
      return "general failure";
    case 32:
      return "sharing violation";
    case 33:
      return "lock violation";
    case 39:
      return "disk full";
    case 80:
      return "file exists";
    case 82:
      return "cannot make directory entry";
    case 87:
      return "invalid parameter";
    // A code without words keeps its number: 99 gives "error 99", and 0 gives "error 0".
    default:
      return "error " + std::to_string(dos_error);
  }
}
