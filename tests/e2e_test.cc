// The real binary in a real terminal (tmux, 80x25), from a fresh folder with the supplied
// files, read back from the pane and from the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>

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
    if (!dir.empty()) fs::remove_all(dir);
  }

  // Starts the program in the folder; its exit status and the terminal's settings
  // afterwards are written to files there.
  void start() {
    std::ofstream(dir + "/go.sh")
        << "export TERM=xterm-256color SPOOL_PAUSE_US=0 SPOOL_CLOCK='2026-12-20 10:00:00'\n"
        << "'" << SPOOL_BINARY << "'\n"
        << "echo $? > status.txt\n"
        << "stty -a > stty.txt\n"
        << "sleep 60\n";
    fs::remove(dir + "/status.txt");
    tmux = std::make_unique<Tmux>(dir, "sh go.sh");
  }

  // Starts the program and takes the offered data drive: the main menu is up.
  void start_to_main_menu() {
    start();
    ASSERT_TRUE(tmux->wait_for("Disk Drive For Data?")) << tmux->screen();
    tmux->send("Enter");
    ASSERT_TRUE(tmux->wait_for("S P O O L")) << tmux->screen();
  }
  // Each text typed, then Enter.
  void type_fields(std::initializer_list<std::string> texts) {
    for (const std::string& text : texts) {
      tmux->type(text);
      tmux->send("Enter");
    }
  }
  // From a selection prompt of the main menu, Exit, and the program has ended.
  void exit_from_main_menu() {
    ASSERT_TRUE(tmux->wait_for("Selection")) << tmux->screen();
    tmux->type("0");
    ASSERT_TRUE(wait_exit()) << tmux->screen();
    EXPECT_EQ(file("status.txt"), "0\n");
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
  start_to_main_menu();
  tmux->type("1");
  ASSERT_TRUE(tmux->wait_for("Tape Number:"));
  type_fields({"11", "Morning Tide", "Lantern Five"});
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

// The letters typed in the terminal, code page 437 lacking some: each stored as the nearest
// text 437 has, and an emoji refused, in the supplied table.
TEST_F(EndToEnd, LettersCodePage437LacksAreStoredAsTheirNearest) {
  start_to_main_menu();
  tmux->type("1");
  ASSERT_TRUE(tmux->wait_for("Tape Number:"));
  type_fields({"3", "Ágætis byrjun"});
  tmux->type("Sigur Rós – ’…😀!");
  tmux->send("PageDown");
  ASSERT_TRUE(tmux->wait_for("Another ?"));
  tmux->type("N");
  exit_from_main_menu();
  const std::string table = testing_dbf::read_file(dir + "/KESTREL.DAT");
  EXPECT_EQ(table[29], '\x01');
  EXPECT_NE(table.find("Ag\x91tis byrjun"), std::string::npos);
  EXPECT_NE(table.find("Sigur R\xA2s - '...!"), std::string::npos);
}

// A table in Windows ANSI 1252, as shapelib writes it: the terminal shows its letters and
// the box-drawing frame together, and typed letters are stored as 1252's own bytes.
TEST_F(EndToEnd, A1252TableIsShownAndTypedInItsOwnLetters) {
  testing_dbf::Record r;
  r.values = {{"TNUM", "1"}, {"TITLE", "\xC1g\xE6tis byrjun"}, {"STAR", "Sigur R\xF3s"}};
  std::string table = testing_dbf::table_bytes(testing_dbf::tape_fields(), {r});
  table[29] = '\x57';
  testing_dbf::write_file(dir + "/KESTREL.DAT", table);
  start_to_main_menu();
  tmux->type("2");
  ASSERT_TRUE(tmux->wait_for("Title to Update?"));
  type_fields({"Ágætis byrjun"});
  ASSERT_TRUE(tmux->wait_for(" Update ")) << tmux->screen();
  EXPECT_EQ(utf8_text(tmux->cells(5), 28, 13), "Ágætis byrjun");
  EXPECT_EQ(utf8_text(tmux->cells(1), 0, 2), "\u2554\u2550");
  tmux->send("Enter");
  tmux->send("Enter");
  tmux->send("End");
  tmux->type(" Ý–…😀");
  ASSERT_TRUE(tmux->wait_for("Sigur Rós Ý–…")) << tmux->screen();
  tmux->send("PageDown");
  exit_from_main_menu();
  table = testing_dbf::read_file(dir + "/KESTREL.DAT");
  EXPECT_EQ(table[29], '\x57');
  EXPECT_NE(table.find("\xC1g\xE6tis byrjun"), std::string::npos);
  EXPECT_NE(table.find("Sigur R\xF3s \xDD\x96\x85 "), std::string::npos);
}

}  // namespace
