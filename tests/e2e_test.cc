// The real binary in a real terminal (tmux, 80x25), from a fresh folder with the supplied
// files, read back from the pane and from the files it leaves.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "dbf_builder.h"
#include "tmux_driver.h"

namespace {

namespace fs = std::filesystem;

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
    char tmpl[] = "/tmp/spool-e2e-XXXXXX";
    dir = mkdtemp(tmpl);
    for (const char* f : {"KESTREL.DAT", "COLOUR.SET"})
      fs::copy_file(fs::path(SPOOL_SOURCE_DIR) / "data" / f, fs::path(dir) / f);
  }
  void TearDown() override {
    tmux.reset();
    int pid = 0;  // a printer command that hangs, left running by a test that failed
    if (!dir.empty() && std::ifstream(dir + "/hang.pid") >> pid && pid > 0) kill(pid, SIGKILL);
    if (!dir.empty()) fs::remove_all(dir);
  }

  // Starts the program in the folder; its exit status and the terminal's settings
  // afterwards are written to files there. `setup`: shell lines run before it.
  void start(const std::string& setup = "") {
    std::ofstream(dir + "/go.sh")
        << "export TERM=xterm-256color SPOOL_PAUSE_US=0 SPOOL_CLOCK='2026-12-20 10:00:00'\n"
        << setup << "'" << SPOOL_BINARY << "'\n"
        << "echo $? > status.txt\n"
        << "stty -a > stty.txt\n"
        << "sleep 60\n";
    fs::remove(dir + "/status.txt");
    tmux = std::make_unique<Tmux>(dir, "sh go.sh");
  }

  bool wait_exit(int ms = 8000) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (fs::exists(dir + "/stty.txt") && fs::file_size(dir + "/stty.txt") > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string file(const std::string& name) {
    std::ifstream in(dir + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir;
  std::unique_ptr<Tmux> tmux;
};

std::string utf8_text(const std::vector<Tmux::Cell>& cells, size_t col, size_t n) {
  std::string out;
  for (size_t i = col; i < col + n && i < cells.size(); ++i) out += cells[i].ch;
  return out;
}

TEST_F(EndToEnd, StartUpMainMenuAndExit) {
  start();
  ASSERT_TRUE(tmux->wait_for("Disk Drive For Data?")) << tmux->screen();
  EXPECT_EQ(utf8_text(tmux->cells(11), 25, 20), "Disk Drive For Data?");
  tmux->send("Enter");
  ASSERT_TRUE(tmux->wait_for("S P O O L   C H R O N I C L E")) << tmux->screen();
  EXPECT_EQ(utf8_text(tmux->cells(2), 6, 8), "12/20/26");
  for (auto [row, text] : std::vector<std::pair<int, std::string>>{{6, " 0. Exit"},
                                                                   {7, " 1. Add Tape"},
                                                                   {10, " 4. Labels & Listings"},
                                                                   {11, " 5. Utilities"}}) {
    auto cells = tmux->cells(row);
    EXPECT_EQ(utf8_text(cells, 29, text.size()), text) << row;
  }
  auto menu = tmux->cells(6);
  ASSERT_GT(menu.size(), 30u);
  EXPECT_EQ(menu[30].fg, 15);  // W+: bright white
  EXPECT_EQ(menu[30].bg, 4);   // on blue (DOS 1 is ANSI 4)
  auto frame = tmux->cells(1);
  EXPECT_EQ(utf8_text(frame, 0, 2), "\u2554\u2550");  // the double-line frame as box drawing
  auto field = tmux->cells(21);
  ASSERT_GT(field.size(), 42u);
  EXPECT_EQ(field[42].fg, 0);  // input field N/BG: black on cyan
  EXPECT_EQ(field[42].bg, 6);
  tmux->type("0");
  ASSERT_TRUE(wait_exit()) << tmux->screen();
  EXPECT_EQ(file("status.txt"), "0\n");
  EXPECT_TRUE(fs::exists(dir + "/KESTREL.NTX"));
  std::string stty = file("stty.txt");
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
}

TEST_F(EndToEnd, AddUpdateDeleteThenAnIndependentReaderSeesTheTable) {
  if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-dbfread is missing";
  start();
  ASSERT_TRUE(tmux->wait_for("Disk Drive For Data?"));
  tmux->send("Enter");
  ASSERT_TRUE(tmux->wait_for("S P O O L"));
  tmux->type("1");
  ASSERT_TRUE(tmux->wait_for("Tape Number:"));
  tmux->type("11");
  tmux->send("Enter");
  tmux->type("Morning Tide");
  tmux->send("Enter");
  tmux->type("Lantern Five");
  tmux->send("Enter");
  tmux->type("First Song");
  tmux->send("PageDown");
  ASSERT_TRUE(tmux->wait_for("Another ?"));
  tmux->send("Enter");
  ASSERT_TRUE(tmux->wait_for("Another ?Y"));
  tmux->type("22");
  tmux->send("Enter");
  tmux->type("Evening Tide");
  tmux->send("PageDown");
  tmux->type("N");
  ASSERT_TRUE(tmux->wait_for("Selection"));
  // Update: the first tape's artist.
  tmux->type("2");
  ASSERT_TRUE(tmux->wait_for("Title to Update?"));
  tmux->type("Morning Tide");
  tmux->send("Enter");
  ASSERT_TRUE(tmux->wait_for(" Update ")) << tmux->screen();
  tmux->send("Enter");
  tmux->send("Enter");
  tmux->type("Lantern Six ");
  tmux->send("PageDown");
  ASSERT_TRUE(tmux->wait_for("Selection"));
  // Delete the second.
  tmux->type("3");
  ASSERT_TRUE(tmux->wait_for("Title to Delete?"));
  tmux->type("Evening Tide");
  tmux->send("Enter");
  ASSERT_TRUE(tmux->wait_for("Tape Number:"));
  tmux->send("PageDown");
  ASSERT_TRUE(tmux->wait_for("Are you sure"));
  tmux->send("Enter");
  ASSERT_TRUE(tmux->wait_for("Selection"));
  tmux->type("0");
  ASSERT_TRUE(wait_exit()) << tmux->screen();
  EXPECT_EQ(file("status.txt"), "0\n");
  std::string read = Tmux::run(
      "/usr/bin/python3 -c \"import dbfread,sys; t=dbfread.DBF(sys.argv[1], encoding='cp437');"
      " [print(r['TNUM'], r['TITLE'], r['STAR'], r['SS11'], sep='|') for r in t];"
      " print('deleted', len(list(t.deleted)))\" " +
      dir + "/KESTREL.DAT 2>&1");
  EXPECT_EQ(read, "11|Morning Tide|Lantern Six|First Song\ndeleted 0\n");
}

TEST_F(EndToEnd, ColoursSetInTheSetUpPaintTheNextStart) {
  start();
  ASSERT_TRUE(tmux->wait_for("Disk Drive For Data?"));
  tmux->send("Enter");
  ASSERT_TRUE(tmux->wait_for("S P O O L"));
  tmux->type("5");
  ASSERT_TRUE(tmux->wait_for("U T I L I T I E S"));
  tmux->type("5");
  ASSERT_TRUE(tmux->wait_for("Colour Set Up"));
  tmux->type("W/R         ");  // the whole field: the text typed past its end moves on
  tmux->send("PageDown");
  ASSERT_TRUE(tmux->wait_for("U T I L I T I E S"));
  tmux->type("0");
  ASSERT_TRUE(tmux->wait_for("Selection"));
  tmux->type("0");
  ASSERT_TRUE(wait_exit());
  fs::remove(dir + "/stty.txt");
  start();
  ASSERT_TRUE(tmux->wait_for("Disk Drive For Data?"));
  tmux->send("Enter");
  ASSERT_TRUE(tmux->wait_for("S P O O L"));
  auto menu = tmux->cells(6);
  ASSERT_GT(menu.size(), 30u);
  EXPECT_EQ(menu[30].fg, 7);  // white
  EXPECT_EQ(menu[30].bg, 1);  // on red (DOS 4 is ANSI 1)
  tmux->type("0");
  ASSERT_TRUE(wait_exit());
}

// The way from the main menu to the front labels of every tape, printed.
void print_front_labels(Tmux& tmux) {
  tmux.type("4");
  ASSERT_TRUE(tmux.wait_for("Use Custom Index?"));
  tmux.type("N");
  ASSERT_TRUE(tmux.wait_for("L A B E L S"));
  tmux.type("3");
  ASSERT_TRUE(tmux.wait_for("From Tape Number:"));
  tmux.send("Enter");
  tmux.send("Enter");
}

void write_tapes(const std::string& dir) {
  std::vector<testing_dbf::Record> records(3);
  for (int i = 0; i < 3; ++i)
    records[i].values = {{"TNUM", std::to_string(i + 1)}, {"TITLE", "Tape " + std::to_string(i)}};
  testing_dbf::write_file(dir + "/KESTREL.DAT",
                          testing_dbf::table_bytes(testing_dbf::tape_fields(), records));
}

// A printer command as a print spooler's is: chatty on its standard output, on the terminal
// if it can open it, and on failure one line on its standard error and status 1.
TEST_F(EndToEnd, APrinterCommandNeverWritesOnTheScreenAndItsErrorIsTheCause) {
  write_tapes(dir);
  std::ofstream(dir + "/lp") << "#!/bin/sh\n"
                             << "cat > lp.out\n"
                             << "echo 'request id is PRN-7 (1 file(s))'\n"
                             << "echo 'tty noise' 2>/dev/null > /dev/tty\n"
                             << "[ -e fail ] || exit 0\n"
                             << "echo 'Error - No default destination.' >&2\n"
                             << "echo 'second line' >&2\n"
                             << "exit 1\n";
  fs::permissions(dir + "/lp", fs::perms::owner_all);
  start("export PATH=\"$PWD:$PATH\" SPOOL_PRINTER='|lp'\n");
  ASSERT_TRUE(tmux->wait_for("Disk Drive For Data?"));
  tmux->send("Enter");
  ASSERT_TRUE(tmux->wait_for("S P O O L   C H R O N I C L E"));
  const std::string menu = tmux->screen();

  print_front_labels(*tmux);
  ASSERT_TRUE(tmux->wait_for("S P O O L   C H R O N I C L E")) << tmux->screen();
  EXPECT_NE(file("lp.out").find("Tape 2"), std::string::npos);
  EXPECT_EQ(tmux->screen(), menu);

  std::ofstream(dir + "/fail");
  print_front_labels(*tmux);
  ASSERT_TRUE(tmux->wait_for("QUIT? (Q/A/I)")) << tmux->screen();
  std::vector<std::string> rows = tmux->rows();
  ASSERT_GE(rows.size(), 24u);
  EXPECT_EQ(rows[0], "SPLLNL: DOS error 29 (Error - No default destination.) |lp  QUIT? (Q/A/I)");
  for (size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r], "") << r;
  tmux->type("I");
  ASSERT_TRUE(tmux->wait_for("S P O O L   C H R O N I C L E")) << tmux->screen();
  EXPECT_EQ(tmux->screen(), menu);
  tmux->type("0");
  ASSERT_TRUE(wait_exit()) << tmux->screen();
  EXPECT_EQ(file("status.txt"), "0\n");
}

// A command that never reads: the program waits at the end of the job, and Alt-C still
// brings the quit prompt; I goes on waiting, Q and A end the program.
TEST_F(EndToEnd, AltCReachesTheQuitPromptWhileThePrinterCommandHangs) {
  for (const char* answer : {"Q", "A"}) {
    SCOPED_TRACE(answer);
    write_tapes(dir);
    fs::remove(dir + "/stty.txt");
    start("export SPOOL_PRINTER='|echo $$ > hang.pid; exec sleep 600'\n");
    ASSERT_TRUE(tmux->wait_for("Disk Drive For Data?"));
    tmux->send("Enter");
    ASSERT_TRUE(tmux->wait_for("S P O O L   C H R O N I C L E"));
    print_front_labels(*tmux);
    for (int turn = 0; turn < 2; ++turn) {
      tmux->send("M-c");
      ASSERT_TRUE(tmux->wait_for("QUIT? (Q/A/I)")) << tmux->screen();
      EXPECT_EQ(tmux->rows()[0], std::string(60, ' ') + "QUIT? (Q/A/I)");
      if (turn == 0) {
        tmux->type("I");
        for (int waited = 0; waited < 8000 && tmux->screen().find("QUIT?") != std::string::npos;
             waited += 50)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(tmux->screen().find("QUIT?"), std::string::npos);
      }
    }
    tmux->type(answer);
    ASSERT_TRUE(wait_exit()) << tmux->screen();
    EXPECT_EQ(file("status.txt"), "1\n");
    EXPECT_NE(file("stty.txt").find(" icanon"), std::string::npos);
    int pid = 0;
    if (std::ifstream(dir + "/hang.pid") >> pid && pid > 0) kill(pid, SIGKILL);
    fs::remove(dir + "/hang.pid");
  }
}

}  // namespace
