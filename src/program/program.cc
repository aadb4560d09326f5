#include "program/program.h"

Program::Program(Runtime& runtime)
    : SELECTN(30, ' '),
      rt(runtime),
      screen(runtime.screen),
      forms(runtime.forms),
      table(runtime.table),
      print(runtime.screen, runtime.dos) {
  print.set_failure_handler([this](const Failure& f) { rt.report(f); });
  print.set_loop_turn([this] { rt.loop_turn(); });
  set_furniture();
}

void Program::set_furniture() {
  LINE1 = std::string(78, '\xCD');
  // The double-line frame: top-left, top, top-right, right, bottom-right, bottom,
  // bottom-left, left.
  FRAME = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";
}

void Program::menu_choices(int col, std::initializer_list<std::string_view> choices) {
  int row = 6;
  for (std::string_view choice : choices) screen.say(row++, col, choice);
}

void Program::menu_frame() {
  screen.box(1, 0, 22, 79, FRAME);
  screen.say(1, 1, LINE1);
  screen.say(3, 1, LINE1);
  screen.say(20, 1, LINE1);
}

std::string Program::colour_string() const { return S + "," + E + "/" + BAC + "," + B; }

void Program::message_box(int right) {
  forms.clear();
  screen.box(12, 0, 16, 79, FRAME);
  screen.box(10, 3, 14, right, FRAME);
}

void Program::counted_pause(double& counter, long n) {
  rt.pause(n);
  counter = static_cast<double>(n);
}
