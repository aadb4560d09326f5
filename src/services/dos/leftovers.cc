// The names below are the ones FileReplacement, older imports' spools and the PDF printer
// give their files while they write; nothing else is ever taken for a leftover.
#include <dirent.h>

#include <algorithm>
#include <cctype>

#include "services/dos/file_system.h"

namespace {

bool all_of(std::string_view text, int (*kind)(int)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [kind](char c) {
    return kind(static_cast<unsigned char>(c)) != 0;
  });
}

bool lower_or_digit(int c) { return std::islower(c) || std::isdigit(c); }

// NAME.xxxxxxxx.new: eight letters and digits, as a replacement names its new file.
bool replacement(std::string_view name) {
  constexpr std::string_view tail = ".new";
  if (name.size() < 1 + 1 + 8 + tail.size() || name.substr(name.size() - tail.size()) != tail)
    return false;
  const std::string_view stem = name.substr(0, name.size() - tail.size());
  const size_t dot = stem.size() - 9;
  if (stem[dot] != '.' || dot == 0) return false;
  return std::all_of(stem.begin() + static_cast<long>(dot) + 1, stem.end(),
                     [](char c) { return lower_or_digit(static_cast<unsigned char>(c)); });
}

// .YYYYMMDD-HHMMSS-JOB.pdf.XXXXXX
bool pdf_document(std::string_view name) {
  if (name.size() < 1 + 15 + 2 + 5 + 1 || name[0] != '.' || name[9] != '-' || name[16] != '-')
    return false;
  if (!all_of(name.substr(1, 8), std::isdigit) || !all_of(name.substr(10, 6), std::isdigit))
    return false;
  const size_t pdf = name.rfind(".pdf.");
  return pdf != std::string_view::npos && pdf > 17 && name.size() - pdf - 5 == 6;
}

}  // namespace

std::vector<Leftover> find_leftovers(const std::string& in) {
  std::vector<Leftover> out;
  const std::string folder = in.empty() ? "." : in;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return out;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    const char* what = nullptr;
    if (name.rfind(".spoolchronicle-import-", 0) == 0)
      what = "the spool file of an import that was cut short";
    else if (pdf_document(name))
      what = "the hidden document of a PDF print job that was cut short";
    else if (replacement(name))
      what = "the new file of a replacement that was cut short";
    if (what == nullptr) continue;
    const std::string path =
        folder + (folder.empty() || folder.back() == '/' ? "" : "/") + std::string(name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back({path, what});
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(),
            [](const Leftover& a, const Leftover& b) { return a.path < b.path; });
  return out;
}

std::vector<std::string> remove_leftovers(FileSystem& fs, const std::string& folder) {
  std::vector<std::string> removed;
  for (const Leftover& left : find_leftovers(folder))
    if (fs.unlink(left.path) == 0) removed.push_back(left.path);
  if (!removed.empty()) fs.sync_folder(removed.front());
  return removed;
}
