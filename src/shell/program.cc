/*
 * Sets up the state the Program procedures share: the frame and rule strings, the screen, form,
 * table and print services, and one failure route by which table and printer both report to the
 * runtime.
 */
#include "shell/program.h"

namespace {
// The double-line frame, top-left, top, top-right, right, bottom-right, bottom,
// bottom-left, left.
const std::string double_frame = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";
}  // namespace

Program::Program(Runtime& runtime)
    : FRAME(double_frame),
      LINE1(78, '\xCD'),
      SELECTN(30, ' '),
      rt(runtime),
      screen(runtime.screen),
      forms(runtime.forms),
      table(runtime.table),
      print(runtime.screen, runtime.dos.printer()) {
  table.set_failure_handler([this](const Failure& f) { rt.report(f); });
  print.set_failure_handler([this](const Failure& f) { rt.report(f); });
}

// With S "w/b", E "w", BAC "n" and B "b" this gives "w/b,w/n,b".
std::string Program::colour_string() const { return S + "," + E + "/" + BAC + "," + B; }

// The second box overlaps rows 12 to 14 of the first, so it must be drawn last.
void Program::message_box(int right) {
  forms.clear();
  screen.box(12, 0, 16, 79, FRAME);
  screen.box(10, 3, 14, right, FRAME);
}

void Program::counted_pause(double& counter, long n) {
  rt.pause(n);
  counter = static_cast<double>(n);
}
