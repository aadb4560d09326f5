// The runtime: the services bundled as the program sees them, and what joins them up:
// the failure report with its "QUIT? (Q/A/I) " question, Alt-C at loop turns, the
// counted pause and RUN for the DOS DATE and TIME commands.
#pragma once

#include <string>
#include <string_view>

#include "common/program_quit.h"
#include "services/dos/dos.h"
#include "services/screen/screen.h"
#include "services/table/table.h"

class Runtime {
 public:
  Runtime(Display& display, Dos dos);

  Display& display;
  Dos dos;
  Screen screen;
  Forms forms;
  Table table;

  // The procedure running now, named in the failure report's row-0 line.
  std::string procedure = "SC140";

  // The failure report: the error line at row 0 and "QUIT? (Q/A/I) " at row 0, column 60.
  // Returns when the user chose I; Q and A throw ProgramQuit. Each report is also appended
  // in full to the failures log (failure_report.h).
  void report(const Failure& failure);
  // What the program says on standard error as it ends, once the terminal is restored:
  // after Q or A at a failure report, that report in full (and how to make a catalogue
  // folder when it was COLOUR.SET that was missing); before it, once, the word that the
  // failures log was left out for not being a regular file; else nothing.
  const std::string& ending_note() const { return ending_note_; }
  // The question alone, as Alt-C at a loop turn asks it.
  void quit_prompt();
  // A loop turn: takes a pending Alt-C and asks.
  void loop_turn();
  // The counted pause of n: the screen shown as it stands, then n counts of SPOOL_PAUSE_US
  // each, Alt-C looked for meanwhile.
  void pause(long n);
  // RUN command through the command interpreter: "DATE" and "TIME" as DOS has them,
  // on the screen; the cursor then stands at 23,0.
  void run(std::string_view command);

 private:
  std::string ending_note_;
  std::string log_word_;  // why the failures log was left out, said once
};

// Sets the running procedure's name for as long as it lives.
class Procedure {
 public:
  Procedure(Runtime& rt, std::string name) : rt_(rt), saved_(rt.procedure) {
    rt_.procedure = std::move(name);
  }
  ~Procedure() { rt_.procedure = saved_; }
  Procedure(const Procedure&) = delete;
  Procedure& operator=(const Procedure&) = delete;

 private:
  Runtime& rt_;
  std::string saved_;
};
