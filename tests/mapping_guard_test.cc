// A file shortened by another program while it is mapped: reading the pages past its new
// end gives zeros instead of ending the program, and a fault elsewhere still ends it.
#include "services/dos/mapping_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "services/dos/file_system.h"

namespace {

class MappedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "mapping_guard_" + std::to_string(getpid());
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd_, 0);
    const std::string bytes(kLength, 'x');
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void TearDown() override {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  static constexpr size_t kLength = 4 * 4096;
  std::string path_;
  int fd_ = -1;
};

TEST_F(MappedFile, ReadsPastANewEndGiveZerosAndAreCounted) {
  PosixFileSystem fs;
  const char* map = fs.map(fd_, kLength);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map[kLength - 1], 'x');
  const unsigned long before = mappings_cut_short();

  ASSERT_EQ(::ftruncate(fd_, 100), 0);  // another program shortens the file
  EXPECT_EQ(map[50], 'x');              // the page that still holds bytes reads on
  EXPECT_EQ(map[2 * 4096], 0);
  EXPECT_EQ(map[kLength - 1], 0);
  EXPECT_EQ(mappings_cut_short(), before + 1);
  fs.unmap(map, kLength);
}

// How a SIGBUS the guard passes on ends the process: by the signal; in the address
// sanitizer's build, which takes SIGBUS for itself, by its report and exit status 1.
bool ended_by_sigbus(int status) {
#if defined(__SANITIZE_ADDRESS__)
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return true;
#endif
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

TEST_F(MappedFile, AFaultOutsideTheProgramsMappingsStillEndsIt) {
  PosixFileSystem fs;
  const char* guarded = fs.map(fd_, kLength);  // the handler is in place
  ASSERT_NE(guarded, nullptr);
  EXPECT_EXIT(
      {
        void* other = ::mmap(nullptr, kLength, PROT_READ, MAP_SHARED, fd_, 0);
        if (::ftruncate(fd_, 0) != 0) std::_Exit(3);
        volatile char c = static_cast<const char*>(other)[kLength - 1];
        (void)c;
        std::_Exit(0);
      },
      ended_by_sigbus, "");
  EXPECT_EXIT(raise(SIGBUS), ended_by_sigbus, "");
  fs.unmap(guarded, kLength);
}

}  // namespace
