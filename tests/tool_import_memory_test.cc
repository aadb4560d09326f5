// What import and edit keep of what they read: a row at a time, and of a cell no more than
// any field can hold, however long the input. Each case runs the real tool in a process
// of its own, fed through a pipe by the test, and its peak memory (the kernel's count of
// its largest resident set, VmHWM) is read while it runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "table_support.h"

namespace {

using table_testing::fixture;
using table_testing::read_bytes;
using table_testing::TempDir;

constexpr size_t kMiB = size_t{1} << 20;

struct ToolRun {
  std::string output;  // standard output and error, together
  long peak_kb = 0;
};

// Runs the tool with `arguments`; `feed` writes to the named pipe `fifo` meanwhile (the
// tool's input file), and closes it when done.
ToolRun run_tool(const std::vector<std::string>& arguments, const std::string& fifo,
                 const std::string& head, size_t filler, char fill, const std::string& tail,
                 const std::string& out_file, const std::vector<std::string>& environment = {}) {
  std::signal(SIGPIPE, SIG_IGN);
  std::thread feed;
  if (!fifo.empty()) {
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    feed = std::thread([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      const auto put = [&](const char* data, size_t size) {
        while (size > 0) {
          const ssize_t n = ::write(fd, data, size);
          if (n <= 0) return false;
          data += n;
          size -= static_cast<size_t>(n);
        }
        return true;
      };
      const std::string block(kMiB, fill);
      bool open = put(head.data(), head.size());
      for (size_t left = filler; open && left > 0; left -= std::min(left, block.size()))
        open = put(block.data(), std::min(left, block.size()));
      if (open) put(tail.data(), tail.size());
      ::close(fd);
    });
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(SPOOL_TOOL)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(SPOOL_TOOL, argv.data());
    _exit(127);
  }
  // The tool's own peak, as the kernel keeps it for the program the process runs (the
  // process's own count, ru_maxrss, would take in the test's pages it had between fork and
  // exec), read until the process ends.
  int status = 0;
  long peak_kb = 0;
  const std::string status_file = "/proc/" + std::to_string(pid) + "/status";
  while (waitpid(pid, &status, WNOHANG) == 0) {
    std::ifstream in(status_file);
    bool tool = false;  // the tool's already, not the test's copy before exec
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Name:", 0) == 0) tool = line.find("spoolchronicle") != std::string::npos;
      if (tool && line.rfind("VmHWM:", 0) == 0)
        peak_kb = std::max(peak_kb, std::atol(line.c_str() + 6));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (feed.joinable()) {
    // A tool that ended before it opened the pipe, or before it read all of it, leaves the
    // writer waiting for a reader or for room: what it writes is taken and let go here.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::atomic<bool> fed{false};
    std::thread drain([&] {
      std::vector<char> sink(kMiB);
      while (fd >= 0 && !fed.load()) {
        if (::read(fd, sink.data(), sink.size()) <= 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    feed.join();
    fed = true;
    drain.join();
    if (fd >= 0) ::close(fd);
  }
  return {read_bytes(out_file), peak_kb};
}

class ImportMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("cat"));
    std::filesystem::copy_file(fixture("tapes8_pydbf.DAT"), dir.file("cat/KESTREL.DAT"));
  }
  ToolRun import(const std::string& name, const std::string& head, size_t filler, char fill,
                 const std::string& tail) {
    return run_tool({"import", "-C", dir.file("cat"), "--yes", dir.file(name)}, dir.file(name),
                    head, filler, fill, tail, dir.file("out.txt"));
  }
  TempDir dir;
};

// Each case is 64 MiB of input in one row; the tool itself takes about 6 MiB (more under
// the address sanitizer, which keeps what is freed for a while).
#if defined(__SANITIZE_ADDRESS__)
constexpr long kBoundKb = 160 * 1024;
#else
constexpr long kBoundKb = 40 * 1024;
#endif

TEST_F(ImportMemory, AnEndlessRowOrCellCostsNoMoreThanARow) {
  struct Case {
    const char* file;
    const char* head;
    char fill;
    const char* tail;
    const char* expected;
  };
  const Case cases[] = {
      // A row of NULs (a zero device), never ended.
      {"z.csv", "TNUM,TITLE\n5,", '\0', "",
       "z.csv:2:3: refused: TITLE: more than 254 characters, the field holds 30"},
      // A quoted cell of 64 MiB, the file of one line after it.
      {"q.csv", "TNUM,TITLE\n5,\"", 'a', "\",x\n", "q.csv:2:1: 3 cells, the header has 2"},
      {"q.csv", "TNUM,TITLE\n5,\"", 'a', "\"\n",
       "q.csv:2:3: refused: TITLE: more than 254 characters, the field holds 30"},
      // A header of ESC bytes: the message quotes the start of it.
      {"h.csv", "", '\x1b', "\n5\n", "h.csv:1:1: unknown column \"???"},
      {"j.json", "[{\"TNUM\": 5, \"TITLE\": \"", 'a', "\"}]",
       "j.json:1:23: refused: TITLE: more than 254 characters, the field holds 30"},
      {"k.json", "[{\"", 'a', "\": 5}]", "k.json:1:3: unknown column \"aaaa"},
      {"n.json", "[{\"TNUM\": 1", '0', "}]", "n.json:1:11: a number of more than 254 characters"},
  };
  const std::string before = read_bytes(dir.file("cat/KESTREL.DAT"));
  for (const Case& k : cases) {
    std::filesystem::remove(dir.file(k.file));
    const ToolRun run = import(k.file, k.head, 64 * kMiB, k.fill, k.tail);
    EXPECT_NE(run.output.find(dir.file(k.expected)), std::string::npos)
        << k.file << " " << k.head << "\n"
        << run.output.substr(0, 400);
    EXPECT_LT(run.output.size(), 2048u) << k.file << " " << k.head;
    EXPECT_LT(run.peak_kb, kBoundKb) << k.file << " " << k.head;
    EXPECT_EQ(read_bytes(dir.file("cat/KESTREL.DAT")), before);
  }
}

// The editor's file is read as import reads a file: a cell of 64 MiB costs no more.
TEST_F(ImportMemory, TheEditorsFileIsReadAsAnImportIs) {
  const std::string editor = dir.file("editor.sh");
  {
    std::FILE* f = std::fopen(editor.c_str(), "w");
    std::fputs(
        "#!/bin/sh\n"
        "printf '{\"TNUM\": 1, \"TITLE\": \"' > \"$1\"\n"
        "cat \"$(dirname \"$0\")/fill\" >> \"$1\"\n"
        "printf '\"}' >> \"$1\"\n",
        f);
    std::fclose(f);
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
  }
  const std::string fill = dir.file("fill");
  {
    std::FILE* f = std::fopen(fill.c_str(), "w");
    const std::string block(kMiB, 'a');
    for (int i = 0; i < 64; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  const std::string visual = "VISUAL=" + editor, tmp = "TMPDIR=" + dir.path();
  const ToolRun run = run_tool({"edit", "-C", dir.file("cat"), "1"}, "", "", 0, 0, "",
                               dir.file("out.txt"), {visual, tmp});
  EXPECT_NE(run.output.find("refused: TITLE: more than 254 characters"), std::string::npos)
      << run.output.substr(0, 400);
  EXPECT_LT(run.peak_kb, kBoundKb);
}

}  // namespace
