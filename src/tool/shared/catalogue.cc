#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <map>

#include "layout/tape_layout.h"
#include "tool/shared/output_file.h"
#include "tool/shared/tool.h"

extern char** environ;

namespace tool {
namespace {

// The platform settings as the program reads them, with drive C moved to `folder`.
std::map<std::string, std::string> settings_for(const std::string& folder) {
  std::map<std::string, std::string> settings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals != std::string::npos && text.rfind("SPOOL_", 0) == 0)
      settings[text.substr(0, equals)] = text.substr(equals + 1);
  }
  if (!folder.empty()) {
    settings.erase("SPOOL_DRIVE_c");
    settings["SPOOL_DRIVE_C"] = folder;
  }
  return settings;
}

char drive_letter(const Place& place) {
  if (place.drive.empty()) return 'C';
  if (place.drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(place.drive[0])))
    throw ToolError(kBadUsage, "--drive takes one letter, not \"" + place.drive + "\"");
  if (!place.folder.empty()) throw ToolError(kBadUsage, "give either --drive or --folder");
  return static_cast<char>(std::toupper(static_cast<unsigned char>(place.drive[0])));
}

}  // namespace

void add_place_options(CLI::App& command, Place& place) {
  command.add_option("-C,--folder", place.folder, "the catalogue folder (default: here)");
  command.add_option("--drive", place.drive,
                     "the catalogue folder the program's drive letter L names (SPOOL_DRIVE_L)");
}

ToolError failure_error(const Failure& failure) {
  if (failure.dos_error == 32)
    return ToolError(kInUse, failure.file + " is in use by another program: nothing written");
  return ToolError(kBadUsage, failure.file + ": " + failure.cause);
}

namespace {
FileSystem* chosen_file_system = nullptr;
}

FileSystem& tool_file_system() {
  return chosen_file_system ? *chosen_file_system : host_file_system();
}

void set_tool_file_system(FileSystem* fs) { chosen_file_system = fs; }

Dos place_settings(const Place& place) {
  Dos dos(settings_for(place.folder), tool_file_system());
  if (!dos.refused().empty()) throw ToolError(kBadUsage, dos.refused());
  return dos;
}

std::string place_folder(const Place& place, const Dos& dos) {
  const char letter = drive_letter(place);
  auto folder = dos.drive_folder(letter);
  if (!folder && !place.folder.empty()) {
    struct stat st {};
    const bool missing = ::stat(place.folder.c_str(), &st) != 0 && errno == ENOENT;
    throw ToolError(kBadUsage, place.folder + (missing ? ": no such folder" : ": not a folder"));
  }
  if (!folder) {
    throw ToolError(kBadUsage, std::string("drive ") + letter +
                                   " names no folder (set SPOOL_DRIVE_" + letter + ")");
  }
  return *folder;
}

Catalogue::Catalogue(const Place& place, UseMode mode) : dos_(place_settings(place)), table_(dos_) {
  const char letter = drive_letter(place);
  folder_ = place_folder(place, dos_);
  table_.set_failure_handler([this](const Failure& f) {
    if (!failure_) failure_ = std::make_unique<Failure>(f);
  });
  const std::string name = std::string(1, letter) + ":" + std::string(tapes::table_name);
  if (!table_.use(name, tapes::tape_fields(), mode)) {
    const Failure f = failure_ ? *failure_ : Failure{2, name, "cannot be opened"};
    failure_.reset();
    throw failure_error(f);
  }
}

void Catalogue::throw_if_failed() {
  if (!failure_) return;
  const Failure f = *failure_;
  failure_.reset();
  throw failure_error(f);
}

bool answered_yes(Output& out, const std::string& question, bool by_default) {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return false;
  out.write(question);
  out.flush();
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  if (answer.empty()) return by_default;
  return answer == "y" || answer == "Y" || answer == "yes";
}

bool progress_wanted() { return isatty(STDERR_FILENO) == 1; }

}  // namespace tool
