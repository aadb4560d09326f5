// The complete listing: REPORT FORM "KESLIST" TO PRINT (the report service lands next).
#include "shell/program.h"

void Program::complete_listing() { forms.clear(); }
