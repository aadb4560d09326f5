// Every test process keeps its failures log in a folder of its own, never in the user's
// state folder: the program's failure report appends to it.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

struct StateHome {
  StateHome() {
    folder = "/tmp/spool-test-state-" + std::to_string(getpid());
    setenv("XDG_STATE_HOME", folder.c_str(), 1);
  }
  ~StateHome() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
};

const StateHome state_home;

}  // namespace
