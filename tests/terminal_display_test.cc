// The terminal display in a real terminal: this test binary runs itself inside tmux as a
// probe that paints a screen and echoes the codes of the keys it reads, and the tests
// read the pane back.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "services/screen/keys.h"
#include "services/screen/screen.h"

namespace {

// ---- The probe, run inside the pane ------------------------------------------------

constexpr const char* kProbeVar = "SPOOL_DISPLAY_PROBE";

// Border blue; a frame corner at 1,0; red on green at 3,0; the echoed codes on row 10.
void run_probe() {
  auto display = make_terminal_display();
  Screen s;
  s.set_color("W/N,N/W,B");
  s.clear();
  s.say(0, 0, "PROBE");
  s.box(1, 0, 2, 79, "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA");
  s.write(3, 0, "red", Attr{4, 2, false});
  std::string echo;
  for (;;) {
    s.move(5, 7);
    const int k = display->read_key(s);
    if (k == key::ctrl_w) break;
    echo += std::to_string(k) + " ";
    s.say(10, 0, "keys: " + echo);
  }
}

TEST(TerminalDisplayProbe, Run) {
  if (getenv(kProbeVar) == nullptr) GTEST_SKIP() << "only runs inside the tmux tests below";
  run_probe();
}

// ---- The tests, outside ------------------------------------------------------------

std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  if (!p) return out;
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p.get())) out.append(buf.data(), n);
  return out;
}

std::string self_path() {
  std::array<char, 4096> buf{};
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

class Pane {
 public:
  // The probe in a pane of `cols` x `rows`; the shell around it records the terminal modes
  // before and after, and says how the probe ended.
  Pane(const std::string& dir, int cols, int rows)
      : dir_(dir),
        tmux_("tmux -L spool-terminal-" + std::to_string(getpid()) + "-" +
              std::to_string(++panes_made) + " ") {
    const std::string probe = "echo $$ > " + dir + "/pid; exec env " + kProbeVar +
                              "=1 LANG=C.UTF-8 '" + self_path() +
                              "' --gtest_filter=TerminalDisplayProbe.Run";
    const std::string shell = "stty -g > " + dir + "/before; sh -c '" + escape(probe) +
                              "'; ended=$?; stty -g > " + dir +
                              "/after; echo \"ENDED $ended\"; sleep 600";
    run(tmux_ + "-f /dev/null new-session -d -x " + std::to_string(cols) + " -y " +
        std::to_string(rows) + " '" + escape(shell) + "'");
  }
  ~Pane() { run(tmux_ + "kill-server 2>/dev/null"); }

  void send(const std::string& keys) { run(tmux_ + "send-keys " + keys); }
  void resize(int cols, int rows) {
    run(tmux_ + "resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  std::string screen(bool colours = false) {
    return run(tmux_ + "capture-pane -p" + (colours ? " -e" : ""));
  }
  std::string line(int row) {
    std::string all = screen();
    size_t start = 0;
    for (int r = 0; r < row && start != std::string::npos; ++r) {
      start = all.find('\n', start);
      if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return {};
    return all.substr(start, all.find('\n', start) - start);
  }
  std::string flags() {
    return run(tmux_ +
               "display -p 'alt=#{alternate_on} cursor=#{cursor_flag} keypad=#{keypad_flag}'");
  }
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 200; ++i) {  // ten seconds, for a loaded machine
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  pid_t probe_pid() {
    std::ifstream in(dir_ + "/pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
  }
  std::string file(const std::string& name) {
    std::ifstream in(dir_ + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
  }
  // Each pane has a server of its own: a server being killed must not take a new pane.
  static inline int panes_made = 0;
  std::string dir_;
  std::string tmux_;
};

class TerminalDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
    char templ[] = "/tmp/spool-terminal-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  std::string dir_;
};

TEST_F(TerminalDisplay, CentresTheGridInItsBorderAndDecodesKeys) {
  Pane pane(dir_, 100, 30);
  ASSERT_TRUE(pane.wait_for("PROBE")) << pane.screen();
  // (30 - 25) / 2 rows and (100 - 80) / 2 columns of blue edge around the grid.
  EXPECT_EQ(pane.line(2).substr(0, 15), std::string(10, ' ') + "PROBE");
  EXPECT_EQ(pane.line(3).substr(10, 3), "╔");
  const std::string colours = pane.screen(true);
  EXPECT_NE(colours.substr(0, colours.find('\n')).find("44m"), std::string::npos) << colours;
  const size_t red = colours.find("red");
  ASSERT_NE(red, std::string::npos) << colours;
  const std::string before_red = colours.substr(red - 12, 12);
  EXPECT_NE(before_red.find("[31m"), std::string::npos) << colours;  // DOS 4 is red
  EXPECT_NE(before_red.find("[42m"), std::string::npos) << colours;  // DOS 2 is green

  pane.send("Up Home End BSpace C-h C-c C-r Enter C-j M-c M-C Escape");
  pane.send("-H 7f");
  // € is not in code page 437: its nearest is EUR; nothing is near an emoji: refused.
  pane.send("-l é½€😀x");
  ASSERT_TRUE(pane.wait_for("keys: 5 1 6 8 8 3 18 13 13 302 302 27 8 130 171 69 85 82 4097 120\n"))
      << pane.screen();
  EXPECT_EQ(pane.flags().substr(0, 5), "alt=1");

  pane.send("C-w");
  ASSERT_TRUE(pane.wait_for("ENDED 0")) << pane.screen();
  EXPECT_EQ(pane.file("before"), pane.file("after"));
  EXPECT_EQ(pane.flags(), "alt=0 cursor=1 keypad=0\n");
}

TEST_F(TerminalDisplay, AsksForRoomWhenTooSmallAndRepaintsOnResize) {
  Pane pane(dir_, 80, 25);
  ASSERT_TRUE(pane.wait_for("PROBE")) << pane.screen();
  pane.resize(70, 20);
  ASSERT_TRUE(pane.wait_for("this one has 70x20.")) << pane.screen();
  pane.send("q Escape");  // typed where nothing can be seen: kept for when there is room
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // read before the resize
  EXPECT_EQ(pane.screen().find("keys:"), std::string::npos);
  pane.resize(80, 24);
  ASSERT_TRUE(pane.wait_for("PROBE")) << pane.screen();
  EXPECT_EQ(pane.line(1).substr(0, 3), "╔");
  pane.send("w");
  ASSERT_TRUE(pane.wait_for("keys: 113 27 119\n")) << pane.screen();
}

TEST_F(TerminalDisplay, GivesTheTerminalBackOnSignals) {
  for (int sig : {SIGTERM, SIGHUP, SIGSEGV}) {
    Pane pane(dir_, 80, 25);
    ASSERT_TRUE(pane.wait_for("PROBE")) << pane.screen();
    const pid_t pid = pane.probe_pid();
    ASSERT_GT(pid, 0);
    kill(pid, sig);
    ASSERT_TRUE(pane.wait_for("ENDED " + std::to_string(128 + sig))) << sig << pane.screen();
    EXPECT_EQ(pane.file("before"), pane.file("after")) << sig;
    EXPECT_EQ(pane.flags(), "alt=0 cursor=1 keypad=0\n") << sig;
  }
}

}  // namespace
