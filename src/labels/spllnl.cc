// SPLLNL, Labels and listings. The print jobs are not built yet: back to the main menu.
#include "shell/program.h"

void Program::SPLLNL() { forms.clear(); }
