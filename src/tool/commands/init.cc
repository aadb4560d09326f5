// init: a catalogue folder with the supplied empty table, settings and report definition.
// A file already there is never overwritten.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/commands/commands.h"
#include "tool/shared/output_file.h"
#include "tool/shared/supplied_files.h"
#include "tool/shared/tool.h"

namespace tool {
namespace {

// A supplied file is a few kilobytes; one larger than this is not one of them.
constexpr size_t kLargestSupplied = size_t{16} << 20;

std::string read_supplied(FileSystem& fs, const std::string& path) {
  std::string text;
  if (read_whole_file(fs, path, kLargestSupplied, text).result != WholeRead::read)
    throw ToolError(kBadUsage, path + ": cannot be read");
  return text;
}

// Writes `bytes` as a new file, synced; false when the name is taken (by any case of it).
bool write_new(FileSystem& fs, const std::string& folder, std::string_view name,
               const std::string& bytes) {
  const std::string path = folder + "/" + std::string(name);
  const int fd = fs.open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0 && errno == EEXIST) return false;
  if (fd < 0) throw ToolError(kBadUsage, path + ": " + std::strerror(errno));
  int err = write_at(fs, fd, bytes.data(), bytes.size(), 0);
  if (err == 0 && fs.fsync(fd) != 0) err = errno;
  if (fs.close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    fs.unlink(path);
    throw ToolError(kBadUsage, path + ": " + std::strerror(err));
  }
  return true;
}

// What is at `name` in `folder`, in any case of it (the program finds its files whatever
// their case): nothing (""), a file worth keeping ("kept"), or what keeps the program
// from using it.
std::string present_any_case(const std::string& folder, std::string_view name) {
  Dos dos({{"SPOOL_DRIVE_C", folder}});
  Failure failure;
  auto path = dos.resolve("C:" + std::string(name), failure);
  struct stat st {};
  if (!path || lstat(path->c_str(), &st) != 0) return "";
  if (stat(path->c_str(), &st) != 0) return "a symbolic link to nothing";
  if (!S_ISREG(st.st_mode)) return "not a file";
  if (st.st_size == 0) return "an empty file";
  return "kept";
}

int run_init(const std::string& folder) {
  FileSystem& fs = tool_file_system();
  const std::string from = supplied_folder();
  Output out;
  out.before_change();
  if (fs.mkdir(folder) != 0 && errno != EEXIST)
    throw ToolError(kBadUsage, folder + ": " + std::strerror(errno));
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw ToolError(kBadUsage, folder + ": not a folder");
  int status = kDone;
  bool any = false;
  for (std::string_view name : kSuppliedFiles) {
    const std::string there = present_any_case(folder, name);
    const bool made = there.empty() && write_new(fs, folder, name,
                                                 read_supplied(fs, from + "/" + std::string(name)));
    any = any || made;
    const std::string path = folder + "/" + std::string(name);
    if (made || there == "kept" || there.empty()) {
      out.print("%s %s\n", made ? "made" : "kept", path.c_str());
    } else {
      out.print("not made: %s is %s (move it away and run init again)\n", path.c_str(),
                there.c_str());
      status = kFindings;
    }
  }
  // The new names are on the disk before the catalogue counts as made.
  if (any && fs.sync_folder(folder + "/" + std::string(kSuppliedFiles[0])) != 0)
    throw ToolError(kBadUsage, folder + ": " + std::strerror(errno));
  if (any)
    out.finish_after_change();
  else
    out.finish();
  return status;
}

}  // namespace

void add_init_command(CLI::App& app, int& status) {
  auto folder = std::make_shared<std::string>(".");
  CLI::App* command = app.add_subcommand(
      "init", "make a catalogue folder with the supplied empty table, settings and listing");
  command->add_option("FOLDER", *folder, "the folder to make (default: here)");
  command->callback([folder, &status] { status = run_init(*folder); });
}

}  // namespace tool
