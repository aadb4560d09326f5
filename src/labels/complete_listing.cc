// The complete listing: REPORT FORM "KESLIST" TO PRINT over every record in the current
// order. A definition that is missing or does not parse gets the failure report and
// nothing is printed.
#include "program/program.h"
#include "services/report/report_service.h"

void Program::complete_listing() {
  forms.clear();
  print.set_console(false);
  Failure failure;
  std::optional<ReportDefinition> definition = load_report(rt.dos, "KESLIST", failure);
  // The report's lines: its page width less the margins.
  JobColumns columns;
  if (definition && definition->left_margin + definition->right_margin < definition->page_width)
    columns = {definition->left_margin,
               definition->page_width - definition->left_margin - definition->right_margin};
  print.begin_job("listing", columns);
  if (!definition || !report_form(*definition, table, print, rt.dos, failure)) rt.report(failure);
  print.set_console(true);
}
