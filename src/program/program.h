// The program: the shared memory variables and the procedures that see them.
//
// `SC140` is the main procedure; it runs once and the program ends when it returns. Every
// other procedure is a member function defined in its subsystem's folder (tapes/, labels/,
// utilities/, settings/), written against the runtime's services the way the procedures
// read: clear, say, box, get, read, use, seek, skip.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "services/print/print_service.h"
#include "services/runtime/runtime.h"

struct LabelLayout;

class Program {
 public:
  explicit Program(Runtime& rt);

  // The main procedure: start-up, the main menu until Exit, the exit sequence.
  void SC140();

  // ----- shell/
  void title_screen();
  void main_menu();
  // The selection prompt of every menu: asks until SELECTNUM lies in 0..highest.
  void selection_prompt(int highest);
  void exit_sequence();
  // "&s,&e/&bac,&b" with the current texts of S, E, BAC and B.
  std::string colour_string() const;
  // LINE1 and FRAME as start-up sets them, and as the menus set them again on entry.
  void set_furniture();
  // The menus' full screen: FRAME from 1,0 to 22,79, LINE1 over its top edge and at rows 3
  // and 20.
  void menu_frame();
  // A menu's choices at column `col`, one a row from row 6.
  void menu_choices(int col, std::initializer_list<std::string_view> choices);
  // The message box: the screen cleared, then FRAME from 12,0 to 16,79 and from 10,3 to
  // 14,`right` (74; the drive prompt reaches 75).
  void message_box(int right = 74);

  // ----- tapes/
  void add_tapes();
  void KESFMT();
  void SPLUP();
  void SPLDEL();
  enum class Lookup { no_answer, not_found, found };
  Lookup title_lookup(std::string_view prompt, std::string_view not_found, double& counter);
  // The tape display: a full frame, LINE1 at row 3 (and at row 20 for Add and Delete), KESFMT
  // as the format procedure, the marker on the top edge.
  enum class LowerRule { none, at_row_20 };
  void tape_display(std::string_view marker, LowerRule lower_rule);
  // Update's and Find Tape's ending: the tape display, READ, the rebuild of the title index.
  void edit_found_tape(std::string_view marker);
  // Opens "&DD:KESTREL.DAT" and builds the title index "&DD:KESTREL" anew.
  void open_catalogue();
  // Back to title order: the tape table, its title index, the top.
  void back_to_title_order();
  // A file name on the data drive: "&DD:name".
  std::string on_data_drive(std::string_view name) const;

  // ----- labels/
  void SPLLNL();
  // The four print jobs, one file each, named for the job as the printer knows it.
  void complete_listing();
  void complete_catalogue();
  void front_labels();
  void case_labels();
  // The label run of the front and case labels: the range prompt, the temporary index by
  // tape number, one label per tape in the range, back to title order.
  void label_run(const LabelLayout& layout);

  // ----- utilities/
  void SPLUTIL();
  void build_custom_index(std::string_view key);
  void find_tape();
  void find_tune();

  // ----- settings/
  void COLOUR();

  // The shared memory variables.
  std::string FRAME;
  std::string LINE1;
  std::string DD;
  std::string S, E, BAC, B;
  std::string SELECT = " ";
  double SELECTNUM = 0;
  std::string ANS = "Y";
  std::string SELECTN;
  double XX = 0, XXX = 0, XXXXX = 0;
  double MIN = 0, MAX = 0;
  double BEE = 0;

 protected:
  Runtime& rt;
  Screen& screen;
  Forms& forms;
  Table& table;
  PrintService print;

 private:
  // The counted pause of n, counted in `counter`.
  void counted_pause(double& counter, long n);
};
