// The DOS platform: settings, drives and file names, the program's clock, error codes.
// The printer device lives in printer.cc.
#include "services/dos/dos.h"

#include <dirent.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "common/basics.h"
#include "services/dos/file_system.h"

namespace {

using Lookup = std::function<std::optional<std::string>(const std::string&)>;

std::string current_directory() {
  std::string buf(4096, '\0');
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

std::string absolute(const std::string& folder) {
  if (!folder.empty() && folder[0] == '/') return folder;
  return current_directory() + "/" + folder;
}

std::string join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The name on disk that matches `name` whatever its case; the smallest such name when
// several do, so the choice does not depend on the order of the folder.
std::optional<std::string> find_any_case(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = readdir(dir)) {
    std::string_view candidate = entry->d_name;
    if (same_name(candidate, name) && (!found || candidate < *found))
      found = std::string(candidate);
  }
  closedir(dir);
  return found;
}

// A whole unsigned decimal number, nothing else.
std::optional<long> parse_count(const std::string& text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// A setting's text as it may be shown: control bytes as "?".
std::string shown(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long days_from_civil(long y, long m, long d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(long z, int& year, int& month, int& day) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

bool valid_date(int year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

// The host's local wall-clock time as seconds on a calendar without time zones, so the
// program's clock is plain arithmetic on it.
double host_civil_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  localtime_r(&ts.tv_sec, &local);
  const long days = days_from_civil(local.tm_year + 1900L, local.tm_mon + 1L, local.tm_mday);
  const long secs = days * 86400L + local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
  return static_cast<double>(secs) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// "YYYY-MM-DD HH:MM:SS" as civil seconds, or nothing when malformed.
std::optional<double> parse_clock(const std::string& text) {
  if (text.size() != 19) return std::nullopt;
  static const char shape[] = "dddd-dd-dd dd:dd:dd";
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
  }
  auto num = [&](size_t at, size_t len) { return std::stoi(text.substr(at, len)); };
  const int year = num(0, 4), month = num(5, 2), day = num(8, 2);
  const int hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
  if (!valid_date(year, month, day) || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const long secs =
      days_from_civil(year, month, day) * 86400L + hour * 3600L + minute * 60L + second;
  return static_cast<double>(secs);
}

// The paper of the locale the settings name (LC_ALL, then LC_PAPER, then LANG): Letter when
// it is 279 mm high, A4 otherwise and when the locale is unknown or unnamed.
Paper locale_paper(const Lookup& setting) {
  std::string name;
  for (const char* key : {"LC_ALL", "LC_PAPER", "LANG"}) {
    auto value = setting(key);
    if (value && !value->empty()) {
      name = *value;
      break;
    }
  }
  if (name.empty()) return Paper::a4;
  locale_t locale = newlocale(LC_PAPER_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return Paper::a4;
  // The paper items are 32-bit numbers, handed out in the place of the string.
  const auto height =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(nl_langinfo_l(_NL_PAPER_HEIGHT, locale)));
  freelocale(locale);
  return height == 279 ? Paper::letter : Paper::a4;
}

void init(const Lookup& setting, std::map<char, std::string>& drives, long& pause_us, long& backups,
          std::string& printer, PrinterType& printer_type, Paper& paper, double& offset_seconds,
          std::string& refused) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    auto folder = setting(std::string("SPOOL_DRIVE_") + letter);
    if (!folder) folder = setting(std::string("SPOOL_DRIVE_") + static_cast<char>(letter + 32));
    if (folder && !folder->empty()) drives[letter] = *folder;
  }
  // A setting given a value it cannot take is refused (the first one named), never
  // silently read as its default; an empty one is as if unset.
  auto refuse = [&](const char* name, const std::string& text, const char* takes) {
    if (refused.empty()) refused = std::string(name) + " is \"" + shown(text) + "\": " + takes;
  };
  if (auto text = setting("SPOOL_PAUSE_US"); text && !text->empty()) {
    if (auto value = parse_count(*text))
      pause_us = *value;
    else
      refuse("SPOOL_PAUSE_US", *text, "it takes a count of microseconds (0, 1, 2, ...)");
  }
  if (auto text = setting("SPOOL_BACKUPS"); text && !text->empty()) {
    if (auto value = parse_count(*text))
      backups = *value;
    else
      refuse("SPOOL_BACKUPS", *text, "it takes a count of backups (0, 1, 2, ...)");
  }
  if (auto text = setting("SPOOL_PRINTER_TYPE"); text && !text->empty()) {
    const std::string type = ascii_lower(*text);
    if (type == "utf-8" || type == "utf8")
      printer_type = PrinterType::utf8;
    else if (type == "pdf")
      printer_type = PrinterType::pdf;
    else if (type != "cp437")
      refuse("SPOOL_PRINTER_TYPE", *text, "it takes cp437, utf-8 or pdf");
  }
  paper = locale_paper(setting);
  if (auto text = setting("SPOOL_PAPER"); text && !text->empty()) {
    const std::string name = ascii_lower(*text);
    if (name == "a4")
      paper = Paper::a4;
    else if (name == "letter")
      paper = Paper::letter;
    else
      refuse("SPOOL_PAPER", *text, "it takes A4 or Letter");
  }
  auto target = setting("SPOOL_PRINTER");
  if (target && !target->empty())
    printer = *target;
  else
    printer = printer_type == PrinterType::pdf ? current_directory()
                                               : join(current_directory(), "PRINTER.TXT");
  if (auto text = setting("SPOOL_CLOCK"); text && !text->empty()) {
    if (auto start = parse_clock(*text))
      offset_seconds = *start - host_civil_seconds();
    else
      refuse("SPOOL_CLOCK", *text, "it takes a moment as YYYY-MM-DD HH:MM:SS");
  }
}

void fill(Failure& failure, int code, std::string file) {
  failure.dos_error = code;
  failure.file = std::move(file);
  failure.cause = dos_error_text(code);
}

}  // namespace

Dos::Dos() : Dos(host_file_system()) {}

Dos::Dos(const std::map<std::string, std::string>& settings) : Dos(settings, host_file_system()) {}

Dos::Dos(FileSystem& fs) : fs_(&fs) {
  init(
      [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      drives_, pause_us_, backups_, printer_, printer_type_, paper_, offset_seconds_, refused_);
}

Dos::Dos(const std::map<std::string, std::string>& settings, FileSystem& fs) : fs_(&fs) {
  init(
      [&](const std::string& name) -> std::optional<std::string> {
        auto it = settings.find(name);
        if (it == settings.end()) return std::nullopt;
        return it->second;
      },
      drives_, pause_us_, backups_, printer_, printer_type_, paper_, offset_seconds_, refused_);
}

std::optional<std::string> Dos::drive_folder(char letter) const {
  letter = ascii_upper(letter);
  std::string folder;
  if (auto it = drives_.find(letter); it != drives_.end())
    folder = absolute(it->second);
  else if (letter == 'C')
    folder = current_directory();
  else
    return std::nullopt;
  if (!is_directory(folder)) return std::nullopt;
  return folder;
}

std::optional<std::string> Dos::resolve(std::string_view dos_name, Failure& failure) const {
  std::string folder;
  std::string_view name = dos_name;
  if (dos_name.size() >= 2 && dos_name[1] == ':') {
    auto drive = drive_folder(dos_name[0]);
    if (!drive) {
      fill(failure, 15, std::string(dos_name));
      return std::nullopt;
    }
    folder = *drive;
    name = dos_name.substr(2);
  } else {
    folder = current_directory();
  }
  // A DOS name here has no directories: nothing in it may lead out of the drive's folder.
  const std::string file(name);
  if (file.empty() || file.find_first_of("/\\") != std::string::npos ||
      file.find("..") != std::string::npos || file.find('\0') != std::string::npos) {
    fill(failure, 3, join(folder, file));
    return std::nullopt;
  }
  const std::string exact = join(folder, file);
  if (exists(exact)) return exact;
  if (auto on_disk = find_any_case(folder, file)) return join(folder, *on_disk);
  return exact;
}

Clock Dos::now() const {
  const double t = host_civil_seconds() + offset_seconds_;
  const double whole = std::floor(t);
  const long secs = static_cast<long>(whole);
  long days = secs / 86400, tod = secs % 86400;
  if (tod < 0) tod += 86400, --days;
  Clock c;
  civil_from_days(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(tod / 3600);
  c.minute = static_cast<int>(tod / 60 % 60);
  c.second = static_cast<int>(tod % 60);
  c.hundredths = std::min(99, static_cast<int>((t - whole) * 100));
  return c;
}

void Dos::set_date(int year, int month, int day) {
  if (!valid_date(year, month, day)) return;
  const Clock c = now();
  const long shift = days_from_civil(year, month, day) - days_from_civil(c.year, c.month, c.day);
  offset_seconds_ += static_cast<double>(shift) * 86400.0;
}

void Dos::set_time(int hour, int minute, int second, int hundredths) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      hundredths < 0 || hundredths > 99)
    return;
  const double t = host_civil_seconds() + offset_seconds_;
  const double day_start = std::floor(t / 86400.0) * 86400.0;
  const double wanted = hour * 3600.0 + minute * 60.0 + second + hundredths / 100.0;
  offset_seconds_ += day_start + wanted - t;
}

std::string Dos::date_mmddyy() const {
  const Clock c = now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", c.month, c.day, c.year % 100);
  return buf;
}
