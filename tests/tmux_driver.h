// Drives the real binary in a tmux pane of 80x25: keys in with send-keys, the screen back
// with capture-pane, colours read from its escape sequences.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

class Tmux {
 public:
  struct Cell {
    std::string ch;  // UTF-8
    int fg = -1;     // ANSI colour number 0..15, -1 the default
    int bg = -1;
    bool bold = false;
    bool reverse = false;
  };

  // Starts `command` (a shell command line) in a new detached session in `dir`.
  Tmux(const std::string& dir, const std::string& command)
      : socket_("spool-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter()++)) {
    sh("tmux -L " + socket_ + " -f /dev/null new-session -d -x 80 -y 25 -c '" + dir + "' \"" +
       command + "\"");
  }
  ~Tmux() { sh("tmux -L " + socket_ + " kill-server 2>/dev/null"); }

  bool available() const { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

  // send-keys arguments as tmux takes them ("Enter", "Escape", "PageDown", "-l text").
  void send(const std::string& keys) { sh("tmux -L " + socket_ + " send-keys -t 0 " + keys); }
  void type(const std::string& text) { send("-l '" + text + "'"); }
  void resize(int cols, int rows) {
    sh("tmux -L " + socket_ + " resize-window -t 0 -x " + std::to_string(cols) + " -y " +
       std::to_string(rows));
  }

  std::vector<std::string> rows() {
    std::string out = run("tmux -L " + socket_ + " capture-pane -p -t 0");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(out.substr(start, end - start));
    return lines;
  }
  std::string screen() {
    std::string all;
    for (const std::string& r : rows()) all += r + "\n";
    return all;
  }

  // Waits until `text` stands somewhere on the screen.
  bool wait_for(const std::string& text, int ms = 8000) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The cells of one row, colours from the SGR sequences of capture-pane -e.
  std::vector<Cell> cells(int row) {
    std::string out = run("tmux -L " + socket_ + " capture-pane -p -e -t 0");
    std::vector<std::vector<Cell>> grid(1);
    Cell pen;
    for (size_t i = 0; i < out.size();) {
      unsigned char c = static_cast<unsigned char>(out[i]);
      if (c == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
        size_t end = out.find('m', i);
        if (end == std::string::npos) break;
        sgr(out.substr(i + 2, end - i - 2), pen);
        i = end + 1;
      } else if (c == '\n') {
        grid.emplace_back();
        ++i;
      } else {
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        pen.ch = out.substr(i, len);
        grid.back().push_back(pen);
        i += len;
      }
    }
    return row < static_cast<int>(grid.size()) ? grid[row] : std::vector<Cell>{};
  }

  static std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      pclose(p);
    }
    return out;
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  static void sh(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
      // kill-server on a dead server, and the like: nothing to do.
    }
  }
  static void sgr(const std::string& params, Cell& pen) {
    int& fg = pen.fg;
    int& bg = pen.bg;
    std::vector<int> p;
    size_t start = 0;
    for (;;) {
      size_t end = params.find(';', start);
      p.push_back(std::atoi(params.substr(start, end - start).c_str()));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    for (size_t i = 0; i < p.size(); ++i) {
      int v = p[i];
      if (v == 0)
        pen = Cell{};
      else if (v == 1 || v == 22)
        pen.bold = v == 1;
      else if (v == 7 || v == 27)
        pen.reverse = v == 7;
      else if (v >= 30 && v <= 37)
        fg = v - 30;
      else if (v == 39)
        fg = -1;
      else if (v >= 40 && v <= 47)
        bg = v - 40;
      else if (v == 49)
        bg = -1;
      else if (v >= 90 && v <= 97)
        fg = v - 90 + 8;
      else if (v >= 100 && v <= 107)
        bg = v - 100 + 8;
      else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        (v == 38 ? fg : bg) = p[i + 2];
        i += 2;
      }
    }
  }

  std::string socket_;
};
