// COLOUR, the colour and data-drive set-up. Not built yet.
#include "shell/program.h"

void Program::COLOUR() { forms.clear(); }
