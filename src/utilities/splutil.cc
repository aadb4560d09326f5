// SPLUTIL, the Utilities menu. Not built yet: back to the main menu.
#include "shell/program.h"

void Program::SPLUTIL() { forms.clear(); }
