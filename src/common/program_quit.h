// How the program ends before its exit sequence: Q ends it with the tables closed, A at
// once. Thrown through the procedures (by the failure report's question, and by the
// terminal display when its terminal is gone or too small) and caught by main.
#pragma once

struct ProgramQuit {
  bool orderly = true;  // Q: close the tables first; A: nothing more
  int status = 1;
};
