// Find Tune: the typed song sought in each of the twenty song positions in turn, each pass
// from the first tape in title order and stopping at its first match; the tape a pass stops
// on is shown when its number is positive.
//
// The passes are answered from one scan of the table that finds, for every position still
// to come, its first match in title order. What a pass would find can only change when a
// shown tape is edited, so the scan is made again, for the positions left, only after a form
// in which something was changed. What is shown, and in what order, is exactly what twenty
// separate passes show.
#include <array>

#include "program/program.h"
#include "tapes/tape_table.h"

namespace {

constexpr int kPositions = static_cast<int>(tapes::songs.size());

// The record each position's pass stops on (0: the end position), for positions from..19.
std::array<long, kPositions> first_matches(Runtime& rt, Table& table,
                                           const std::array<int, kPositions>& fields,
                                           std::string_view song, int from) {
  const std::vector<int> left(fields.begin() + from, fields.end());
  const std::vector<long> found = table.first_equal(left, song, [&rt] { rt.loop_turn(); });
  std::array<long, kPositions> first{};
  for (size_t k = 0; k < found.size(); ++k) first[static_cast<size_t>(from) + k] = found[k];
  return first;
}

// The current record's fields, to tell whether a form changed anything.
std::string record_image(Table& table) {
  std::string image;
  for (int f = 0; f < table.field_count(); ++f) image += table.text(f);
  return image;
}

}  // namespace

void Program::find_tune() {
  forms.clear();
  SELECTN = std::string(30, ' ');
  message_box();
  screen.say(11, 20, "     Tune    ?");
  screen.say(13, 20, " (Return To Exit)");
  forms.get(11, 43, var(SELECTN), std::string(30, 'X'));
  forms.read();
  forms.clear_gets();
  if (SELECTN == std::string(30, ' ')) {
    forms.clear();
    return;
  }
  message_box();
  screen.say(11, 20, "       Hang On      ");
  screen.say(13, 20, " This May Take Awhile.");
  rt.display.show(screen);

  std::array<int, kPositions> fields{};
  for (int k = 0; k < kPositions; ++k) fields[k] = table.field(tapes::songs[k]);
  std::array<long, kPositions> first = first_matches(rt, table, fields, SELECTN, 0);
  for (int k = 0; k < kPositions; ++k) {
    table.go_to(first[k] > 0 ? first[k] : table.reccount() + 1);
    if (table.number("TNUM") > 0) {
      std::string before = record_image(table);
      tape_display(" Found! ", LowerRule::none);
      forms.read();
      forms.clear_gets();
      message_box();
      screen.say(11, 20, "       Hang On      ");
      screen.say(13, 20, " Looking For More ... ");
      rt.display.show(screen);
      if (record_image(table) != before && k + 1 < kPositions) {
        long shown = table.recno();
        first = first_matches(rt, table, fields, SELECTN, k + 1);
        table.go_to(shown);
      }
    }
  }
  if (table.number("TNUM") <= 0) {
    message_box();
    screen.say(11, 20, " Search Complete");
    counted_pause(XX, 1000);
    forms.clear();
  }
  table.reindex();
  forms.set_format(nullptr);
  forms.clear();
}
