// The real binary in a real terminal (tmux, 80x25), from a fresh folder with the supplied
// files, read back from the pane and from the files it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "dbf_builder.h"
#include "dbf_peer.h"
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

  // Starts the program in the folder, after the shell line `before`; its process id, its
  // exit status and the terminal's settings afterwards are written to files there.
  void start(const std::string& term = "xterm-256color", const std::string& before = "") {
    std::ofstream(dir + "/go.sh") << before << "\n"
                                  << "export TERM=" << term
                                  << " SPOOL_PAUSE_US=0 SPOOL_CLOCK='2026-12-20 10:00:00'\n"
                                  << "sh -c 'echo $$ > pid.txt; exec \"" << SPOOL_BINARY << "\"'\n"
                                  << "echo $? > status.txt\n"
                                  << "stty -a > stty.txt\n"
                                  << "sleep 60\n";
    fs::remove(dir + "/status.txt");
    tmux = std::make_unique<Tmux>(dir, "sh go.sh");
  }

  // Starts the program and takes the offered data drive: the main menu is up.
  void start_to_main_menu(const std::string& term = "xterm-256color",
                          const std::string& before = "") {
    start(term, before);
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
  // Waits for the program's process to end (a zombie no one reaps counts as ended); one
  // that does not is killed.
  bool wait_gone(int ms = 8000) {
    const int pid = std::atoi(file("pid.txt").c_str());
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int waited = 0; waited < ms; waited += 50) {
      const std::string line = [&] {
        std::ifstream in(stat);
        return std::string(std::istreambuf_iterator<char>(in), {});
      }();
      const size_t paren = line.rfind(')');
      if (line.empty() || (paren != std::string::npos && line.substr(paren + 2, 1) == "Z"))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid > 0) kill(pid, SIGKILL);  // not to leave it spinning
    return false;
  }
  // Whether another program could lock the table now.
  bool table_free() {
    const int fd = ::open((dir + "/KESTREL.DAT").c_str(), O_RDWR);
    const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return free;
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
    records[i].values = {{"TNUM", std::to_string(i + 1)},
                         {"TITLE", "Caf\x82 \xF1 Tape " + std::to_string(i)}};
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
  // The pipeline the README gives for a print system of today.
  start_to_main_menu(
      "xterm-256color",
      "export PATH=\"$PWD:$PATH\" SPOOL_PRINTER='|iconv -f cp437 -t utf-8 | lp -s'\n");
  ASSERT_TRUE(tmux->wait_for("Selection : :"));
  const std::string menu = tmux->screen();

  print_front_labels(*tmux);
  ASSERT_TRUE(tmux->wait_for("S P O O L   C H R O N I C L E")) << tmux->screen();
  EXPECT_NE(file("lp.out").find("   3    Caf\u00e9 \u00b1 Tape"), std::string::npos)
      << file("lp.out");
  EXPECT_EQ(tmux->screen(), menu);

  std::ofstream(dir + "/fail");
  print_front_labels(*tmux);
  ASSERT_TRUE(tmux->wait_for("QUIT? (Q/A/I)")) << tmux->screen();
  std::vector<std::string> rows = tmux->rows();
  ASSERT_GE(rows.size(), 24u);
  EXPECT_EQ(rows[0], "SPLLNL: DOS error 29 (Error - No default destination.) PRN  QUIT? (Q/A/I)");
  for (size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r], "") << r;
  tmux->type("I");
  ASSERT_TRUE(tmux->wait_for("S P O O L   C H R O N I C L E")) << tmux->screen();
  EXPECT_EQ(tmux->screen(), menu);
  exit_from_main_menu();
}

// A command that never reads: the program waits at the end of the job, and Alt-C still
// brings the quit prompt; I goes on waiting, Q and A end the program.
TEST_F(EndToEnd, AltCReachesTheQuitPromptWhileThePrinterCommandHangs) {
  for (const char* answer : {"Q", "A"}) {
    SCOPED_TRACE(answer);
    write_tapes(dir);
    fs::remove(dir + "/stty.txt");
    start_to_main_menu("xterm-256color",
                       "export SPOOL_PRINTER='|echo $$ > hang.pid; exec sleep 600'\n");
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

// Another program, taking no lock, packs the table in place while the program waits at
// the main menu: the next look into the table reports it instead of ending the program.
TEST_F(EndToEnd, ATableShortenedByAnotherProgramIsReportedNotACrash) {
  std::vector<testing_dbf::Record> records;
  for (int n = 1; n <= 60; ++n)
    records.push_back({{{"TNUM", std::to_string(n)}, {"TITLE", "Tape " + std::to_string(n)}}});
  testing_dbf::write_file(dir + "/KESTREL.DAT",
                          testing_dbf::table_bytes(testing_dbf::tape_fields(), records));
  start();
  ASSERT_TRUE(tmux->wait_for("Disk Drive For Data?"));
  tmux->send("Enter");
  ASSERT_TRUE(tmux->wait_for("Selection"));
  ASSERT_EQ(Tmux::run("cd '" + dir + "' && " + table_testing::pack_in_place_command("KESTREL.DAT") +
                      " 2>&1"),
            "");
  tmux->type("2");
  ASSERT_TRUE(tmux->wait_for("Title to Update?"));
  tmux->type("Tape 59");
  tmux->send("Enter");
  ASSERT_TRUE(tmux->wait_for("DOS error 33")) << tmux->screen() << file("status.txt");
  tmux->type("I");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(dir + "/status.txt")) << file("status.txt");  // still running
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

// ã and Ã typed in a UTF-8 terminal are letters, not Alt-C: in a code page 437 table they
// are stored as their nearest, in a 1252 table as themselves.
TEST_F(EndToEnd, TypedTildeLettersAreStoredNotTakenForAltC) {
  for (const char page : {'\x01', '\x57'}) {
    SCOPED_TRACE(static_cast<int>(page));
    std::string table = testing_dbf::table_bytes(testing_dbf::tape_fields(), {});
    table[29] = page;
    testing_dbf::write_file(dir + "/KESTREL.DAT", table);
    fs::remove(dir + "/stty.txt");
    start_to_main_menu();
    tmux->type("1");
    ASSERT_TRUE(tmux->wait_for("Tape Number:"));
    type_fields({"7", "João Gilberto"});
    tmux->type("SÃO PAULO");
    tmux->send("PageDown");
    ASSERT_TRUE(tmux->wait_for("Another ?")) << tmux->screen();
    tmux->type("N");
    exit_from_main_menu();
    table = testing_dbf::read_file(dir + "/KESTREL.DAT");
    const bool ansi = page == '\x57';
    EXPECT_NE(table.find(ansi ? "Jo\xE3o Gilberto" : "Joao Gilberto"), std::string::npos);
    EXPECT_NE(table.find(ansi ? "S\xC3O PAULO" : "SAO PAULO"), std::string::npos);
  }
}

// Ý typed in a UTF-8 terminal at Delete's "Are you sure ?" in a code page 437 table comes as
// the Y nearest to it: that is no yes, and the tape stays.
TEST_F(EndToEnd, AYThatIsTheNearestTextOfAnotherLetterDeletesNothing) {
  testing_dbf::Record gone;
  gone.values = {{"TNUM", "3"}, {"TITLE", "Gone"}};
  testing_dbf::write_file(dir + "/KESTREL.DAT",
                          testing_dbf::table_bytes(testing_dbf::tape_fields(), {gone}));
  start_to_main_menu();
  tmux->type("3");
  ASSERT_TRUE(tmux->wait_for("Title to Delete?"));
  type_fields({"Gone"});
  ASSERT_TRUE(tmux->wait_for("Tape Number:"));
  tmux->send("PageDown");
  ASSERT_TRUE(tmux->wait_for("Are you sure")) << tmux->screen();
  tmux->type("\u00DD");
  exit_from_main_menu();
  const std::string table = testing_dbf::read_file(dir + "/KESTREL.DAT");
  EXPECT_NE(table.find("Gone"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir + "/BACKUP")) << "no pack ran";
}

// A terminal in an eight-bit encoding (ISO 8859-1 here, compiled for the test): its letters
// come as their bytes, and the meta key's 0xE3 (Alt-c with the eighth bit) is Alt-C, which
// ends the program while the terminal is too small.
TEST_F(EndToEnd, AnEightBitTerminalsMetaByteIsAltC) {
  const std::string locales = dir + "/locales";
  fs::create_directories(locales);
  if (std::system(("localedef -i en_US -f ISO-8859-1 " + locales + "/en_US.ISO-8859-1 2>/dev/null")
                      .c_str()) != 0 &&
      !fs::exists(locales + "/en_US.ISO-8859-1"))
    GTEST_SKIP() << "localedef cannot make en_US.ISO-8859-1 here";
  start_to_main_menu("xterm-256color", "export LOCPATH='" + locales + "' LC_ALL=en_US.ISO-8859-1");
  tmux->type("1");
  ASSERT_TRUE(tmux->wait_for("Tape Number:"));
  type_fields({"8"});
  tmux->send("-H 43 61 66 e9");  // "Café" in ISO 8859-1
  tmux->send("PageDown");
  ASSERT_TRUE(tmux->wait_for("Another ?")) << tmux->screen();
  tmux->type("N");
  ASSERT_TRUE(tmux->wait_for("Selection")) << tmux->screen();
  tmux->resize(70, 20);
  ASSERT_TRUE(tmux->wait_for("this one has 70x20.")) << tmux->screen();
  tmux->send("-H e3");
  ASSERT_TRUE(wait_exit()) << tmux->screen();
  EXPECT_EQ(file("status.txt"), "1\n");
  EXPECT_NE(file("KESTREL.DAT").find("Caf\x82 "), std::string::npos);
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

// Started with hang-ups ignored, then the window closed: the program sees its terminal
// gone and ends as Alt-C then Q would, the index written and the table free for the next.
TEST_F(EndToEnd, AClosedTerminalEndsTheProgramAndFreesTheTable) {
  start_to_main_menu("xterm-256color", "trap '' HUP");
  tmux->type("1");
  ASSERT_TRUE(tmux->wait_for("Tape Number:"));
  tmux->type("11");
  tmux->send("Enter");
  tmux->type("Kept Tape");
  tmux->send("Enter");
  ASSERT_TRUE(tmux->wait_for("Kept Tape"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(table_free());
  tmux.reset();  // the window closed
  ASSERT_TRUE(wait_gone()) << "still running";
  EXPECT_TRUE(table_free());
  const std::string table = file("KESTREL.DAT");
  EXPECT_NE(table.find("Kept Tape"), std::string::npos);
  EXPECT_EQ(file("KESTREL.NTX").size(), 32u + 4);  // the new tape in the title index
}

// Below 80x24 the keys typed wait for the room to come back; Ctrl-C and Alt-C end the
// program there, the terminal given back and the table untouched.
TEST_F(EndToEnd, ASmallTerminalKeepsTheKeysTypedAndCtrlCOrAltCEndsTheProgram) {
  for (const std::string quit : {"C-c", "M-c"}) {
    start_to_main_menu();
    tmux->resize(70, 20);
    ASSERT_TRUE(tmux->wait_for("this one has 70x20.")) << tmux->screen();
    tmux->type("2");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux->resize(80, 25);
    ASSERT_TRUE(tmux->wait_for("Title to Update?")) << tmux->screen();
    tmux->send("Escape");
    ASSERT_TRUE(tmux->wait_for("Selection")) << tmux->screen();
    const std::string before = file("KESTREL.DAT") + file("KESTREL.NTX");
    tmux->resize(70, 20);
    ASSERT_TRUE(tmux->wait_for("this one has 70x20.")) << tmux->screen();
    tmux->send("q Escape " + quit);
    ASSERT_TRUE(wait_exit()) << quit << tmux->screen();
    EXPECT_EQ(file("status.txt"), "1\n") << quit;
    EXPECT_EQ(file("KESTREL.DAT") + file("KESTREL.NTX"), before) << quit;
    const std::string stty = file("stty.txt");
    EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
    tmux.reset();
    fs::remove(dir + "/stty.txt");
  }
}

// A terminal without colours: ordinary text plain, input fields reversed, bright bold.
TEST_F(EndToEnd, WithoutColoursOnlyInputFieldsAreReversed) {
  start_to_main_menu("vt100");
  const auto title = tmux->cells(2);
  ASSERT_GT(title.size(), 26u);
  EXPECT_FALSE(title[26].reverse);
  EXPECT_TRUE(title[26].bold);  // W+ on blue
  const auto choice = tmux->cells(6);
  ASSERT_GT(choice.size(), 30u);
  EXPECT_FALSE(choice[30].reverse);
  const auto prompt = tmux->cells(21);
  ASSERT_GT(prompt.size(), 42u);
  EXPECT_FALSE(prompt[31].reverse);  // "Selection"
  EXPECT_TRUE(prompt[42].reverse);   // its input field
  tmux->type("0");
  ASSERT_TRUE(wait_exit()) << tmux->screen();
}

TEST_F(EndToEnd, AnUnknownTerminalTypeIsNamedAndAKnownOneSuggested) {
  start("no-such-terminal");
  ASSERT_TRUE(wait_exit()) << tmux->screen();
  EXPECT_EQ(file("status.txt"), "1\n");
  const std::string screen = tmux->screen();
  EXPECT_NE(screen.find("\"no-such-terminal\""), std::string::npos) << screen;
  EXPECT_NE(screen.find("try TERM=xterm-256color"), std::string::npos) << screen;
}

// Started where there is no COLOUR.SET: the report, then Q; the terminal given back, the
// report in full on standard error with how to make a catalogue folder, and in the log.
TEST_F(EndToEnd, AFailureEndedWithQIsToldOnStandardErrorAndLogged) {
  fs::remove(dir + "/COLOUR.SET");
  start("xterm-256color", "export XDG_STATE_HOME='" + dir + "/state'; exec 2>err.txt");
  ASSERT_TRUE(tmux->wait_for("QUIT? (Q/A/I)")) << tmux->screen();
  // The whole name fits beside the procedure and the error; the cause finds no room.
  const std::string row0 = "SC140: DOS error 2 " + dir + "/COLOUR.SET";
  EXPECT_EQ(tmux->rows()[0].substr(0, row0.size() + 1), row0 + " ") << tmux->screen();
  tmux->type("Q");
  ASSERT_TRUE(wait_exit()) << tmux->screen();
  EXPECT_EQ(file("status.txt"), "1\n");
  EXPECT_NE(file("stty.txt").find(" icanon"), std::string::npos);
  const std::string report = "SC140: DOS error 2 (file not found): " + dir + "/COLOUR.SET\n";
  const std::string err = file("err.txt");
  ASSERT_NE(err.find(report), std::string::npos) << err;
  EXPECT_NE(err.find("\"spoolchronicle-tool init FOLDER\" (or ./run.sh FOLDER"), std::string::npos)
      << err;
  const std::string log = file("state/spoolchronicle/failures.log");
  EXPECT_EQ(log.size(), std::string("2026-12-20 10:00:00 ").size() + report.size()) << log;
  EXPECT_EQ(log.substr(log.size() - report.size()), report) << log;
  EXPECT_EQ(err.substr(0, log.size()), log);
}

// A FIFO at the failures log's name (no reader): the report is not held up by it, Q ends the
// program, and standard error says why the log was left out before the report.
TEST_F(EndToEnd, AFifoAtTheFailuresLogIsLeftOutWithAWord) {
  fs::remove(dir + "/COLOUR.SET");
  fs::create_directories(dir + "/state/spoolchronicle");
  const std::string log = dir + "/state/spoolchronicle/failures.log";
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  start("xterm-256color", "export XDG_STATE_HOME='" + dir + "/state'; exec 2>err.txt");
  ASSERT_TRUE(tmux->wait_for("QUIT? (Q/A/I)")) << tmux->screen();
  tmux->type("Q");
  ASSERT_TRUE(wait_exit()) << tmux->screen();
  EXPECT_EQ(file("status.txt"), "1\n");
  const std::string word =
      "spoolchronicle: " + log + " is not a regular file: the report is not logged\n";
  const std::string err = file("err.txt");
  EXPECT_EQ(err.substr(0, word.size()), word) << err;
  EXPECT_NE(err.find("SC140: DOS error 2 (file not found): " + dir + "/COLOUR.SET\n"),
            std::string::npos)
      << err;
}

// --help and --version answer without a terminal and touch no file; any other argument is
// refused.
TEST(Commands, AnswerHelpAndVersionAndRefuseOtherArguments) {
  char tmpl[] = "/tmp/spool-args-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const struct Case {
    std::string command, out;
    int status;
  } cases[] = {
      {std::string(SPOOL_BINARY) + " --help", "Usage: spoolchronicle\n", 0},
      {std::string(SPOOL_BINARY) + " --version", "spoolchronicle 1.0.0\n", 0},
      {std::string(SPOOL_TOOL) + " --version", "spoolchronicle-tool 1.0.0\n", 0},
      {std::string(SPOOL_TOOL) + " --help", "The SpoolChronicle catalogue", 0},
      {std::string(SPOOL_BINARY) + " --verbose",
       "spoolchronicle: takes no arguments, not \"--verbose\" (try spoolchronicle --help)\n", 2},
      {std::string(SPOOL_BINARY) + " --help extra", "spoolchronicle: takes no arguments", 2},
      {std::string(SPOOL_BINARY) + " \"$(printf '\\033]0;x\\007')\"",
       "spoolchronicle: takes no arguments, not \"?]0;x?\"", 2},
      {"SPOOL_PRINTER_TYPE=pfd " + std::string(SPOOL_BINARY),
       "spoolchronicle: SPOOL_PRINTER_TYPE is \"pfd\": it takes cp437, utf-8 or pdf\n", 2},
  };
  for (const Case& c : cases) {
    const std::string out = Tmux::run("cd '" + dir + "' && env -u TERM " + c.command +
                                      " </dev/null 2>&1; echo \"status $?\"");
    EXPECT_EQ(out.substr(0, c.out.size()), c.out) << c.command << "\n" << out;
    EXPECT_NE(out.find("status " + std::to_string(c.status) + "\n"), std::string::npos)
        << c.command << "\n"
        << out;
  }
  EXPECT_TRUE(fs::is_empty(dir));
  // An answer that cannot be written whole (a private full device) is no success.
  if (mknod((dir + "/full").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0) {
    for (const char* option : {"--help", "--version"}) {
      const std::string out = Tmux::run(std::string(SPOOL_BINARY) + " " + option + " >'" + dir +
                                        "/full' 2>&1 </dev/null; echo \"status $?\"");
      EXPECT_EQ(out, "status 2\n") << option;
    }
    fs::remove(dir + "/full");
  }
  fs::remove(dir);
}

}  // namespace
