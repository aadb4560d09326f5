#include "services/runtime/failure_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/code_page.h"
#include "common/cp437.h"
#include "common/utf8.h"

namespace {

// A host file name (UTF-8) as the screen's code page 437 shows it: each letter 437 lacks
// as its nearest, a byte that is not UTF-8 as "?".
std::string name_on_screen(std::string_view name) {
  std::string out;
  for (size_t at = 0; at < name.size();) {
    if (const auto c = next_utf8(name, at)) {
      const std::string bytes = typed_bytes(CodePage::cp437, *c);
      out += bytes.empty() ? "?" : bytes;
    } else {
      out += '?';
      ++at;
    }
  }
  return out;
}

// A cause (the program's text, code page 437) in UTF-8, for the log and standard error.
std::string cause_in_utf8(std::string_view cause) {
  std::string out;
  for (const char c : cause) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
      out += c;
    else
      append_utf8(out, cp437_to_unicode(byte));
  }
  return out;
}

// A cause cut to `room` characters after a whole word, "..." marking the cut.
std::string shortened(const std::string& cause, size_t room) {
  if (cause.size() <= room) return cause;
  if (room <= 3) return cause.substr(0, room);
  std::string cut = cause.substr(0, room - 3);
  // A word cut in the middle goes; the cut comes after the last whole one.
  if (cause[room - 3] != ' ') {
    const size_t blank = cut.find_last_of(' ');
    if (blank != std::string::npos && blank > 0) cut.resize(blank);
  }
  while (!cut.empty() && (cut.back() == ' ' || cut.back() == ',')) cut.pop_back();
  return cut + "...";
}

// The file name's forms, longest first: whole, and shortened from the left at each folder
// boundary before the part to fix; a missing folder with more below it also with what
// follows it shortened to its file's own name, or to nothing ("/...").
std::vector<std::string> name_forms(const std::string& file, FixPart fix) {
  std::vector<size_t> cuts{0};
  for (size_t slash = file.find('/', 1); slash != std::string::npos && slash < fix.begin;
       slash = file.find('/', slash + 1))
    cuts.push_back(slash);
  const std::string base = file.substr(file.find_last_of('/') + 1);
  std::vector<std::string> forms;
  for (const size_t cut : cuts) {
    const std::string left = cut == 0 ? "" : "...";
    forms.push_back(left + file.substr(cut));
    if (fix.end >= file.size()) continue;
    const std::string to_folder = left + file.substr(cut, fix.end - cut);
    if (fix.end + 1 + base.size() < file.size()) forms.push_back(to_folder + "/.../" + base);
    forms.push_back(to_folder + "/...");
  }
  if (fix.begin > 0 && fix.end >= file.size()) forms.push_back(base);
  std::stable_sort(forms.begin(), forms.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return forms;
}

}  // namespace

std::string visible_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char code[8];
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    } else if (c == 0xC2 && next >= 0x80 && next < 0xA0) {  // U+0080..U+009F in UTF-8
      std::snprintf(code, sizeof code, "\\u%04X", next);
      out += code;
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string visible_name(std::string_view name) {
  std::string out;
  char code[8];
  size_t from = 0;  // the bytes from here on are not yet looked at
  for (size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    size_t next = at;
    if (c < 0x80 || next_utf8(name, next)) {
      at = c < 0x80 ? at + 1 : next;
      continue;
    }
    if (c >= 0xA0) {  // not UTF-8, but no control of any terminal: left as it is
      ++at;
      continue;
    }
    out += visible_text(name.substr(from, at - from));
    std::snprintf(code, sizeof code, "\\x%02X", c);
    out += code;
    from = ++at;
  }
  return out + visible_text(name.substr(from));
}

FixPart part_to_fix(const Failure& failure) {
  const std::string& file = failure.file;
  const size_t last = file.find_last_of('/');
  const FixPart base{last == std::string::npos ? 0 : last + 1, file.size()};
  if (failure.dos_error != 3 || last == std::string::npos) return base;
  size_t begin = file[0] == '/' ? 1 : 0;
  while (begin < last) {
    size_t end = file.find('/', begin);
    struct stat st {};
    if (end > begin && (stat(file.substr(0, end).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
      return {begin, end};
    begin = end + 1;
  }
  return base;
}

std::string failure_line(const std::string& procedure, const Failure& failure, FixPart fix,
                         size_t width) {
  const std::string words = dos_error_text(failure.dos_error);
  const std::string cause = visible_text(failure.cause.empty() ? words : failure.cause);
  const std::string code = procedure + ": DOS error " + std::to_string(failure.dos_error) + " ";
  // A cause that points into the file ("KESLIST.FRM:12: expected a column width") names it
  // already.
  const std::string base = failure.file.substr(failure.file.find_last_of('/') + 1);
  if (!base.empty() && failure.cause.rfind(base + ":", 0) == 0)
    return code + shortened(cause, width > code.size() ? width - code.size() : 0);
  std::vector<std::string> forms = name_forms(failure.file, fix);
  for (std::string& form : forms) form = name_on_screen(visible_text(form));
  std::stable_sort(forms.begin(), forms.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // The name as long as it goes beside the procedure and the error alone: whole when it
  // fits, else shortened at a folder.
  const auto fits = std::find_if(forms.begin(), forms.end(), [&](const std::string& form) {
    return code.size() + form.size() <= width;
  });
  if (fits == forms.end()) {
    const std::string& name = forms.back();
    if (code.size() + 4 <= width)
      return code + "..." + name.substr(name.size() - (width - code.size() - 3));
    return (code + name).substr(0, width);
  }
  const std::string& name = *fits;
  // The cause in the room that is left, in whole words, or not at all.
  const size_t room = width - code.size() - name.size();
  if (cause.size() + 3 <= room) return code + "(" + cause + ") " + name;
  const size_t first_word = std::min(cause.find(' '), cause.size());
  if (room >= 3 && room - 3 >= std::min(first_word + 3, cause.size()))
    return code + "(" + shortened(cause, room - 3) + ") " + name;
  return code + name;
}

std::string full_report(const std::string& when, const std::string& procedure,
                        const Failure& failure) {
  const std::string words = dos_error_text(failure.dos_error);
  std::string line = when + " " + procedure + ": DOS error " + std::to_string(failure.dos_error) +
                     " (" + words + "): " + visible_name(failure.file);
  if (!failure.cause.empty() && failure.cause != words)
    line += ": " + cause_in_utf8(visible_text(failure.cause));
  return line;
}

std::string append_failure_log(const std::string& line) {
  std::string folder;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    folder = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    folder = std::string(home) + "/.local/state";
  } else {
    return "";
  }
  folder += "/spoolchronicle";
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    mkdir(folder.substr(0, slash).c_str(), 0700);  // an existing one stays as it is
    if (slash == std::string::npos) break;
  }
  const std::string path = folder + "/failures.log";
  const std::string skipped = "spoolchronicle: " + visible_name(path) +
                              " is not a regular file: the report is not logged\n";
  // Opened without waiting: a FIFO there with no reader would hold the program forever, at a
  // report the user cannot yet see or answer.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    // A FIFO without a reader, a folder: something else than a log stands at the name.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? skipped : "";
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return skipped;
  }
  const std::string text = line + "\n";
  // One write: an append of one whole line, which another copy's lines never split.
  if (write(fd, text.data(), text.size()) < 0) {
    // The log is the report's second copy; the screen has shown it.
  }
  close(fd);
  return "";
}
