// A PDF document of J-cards (card_geometry.h), as many whole cards a sheet as fit.
//
// The front shows the title large, the artist below it, then side one and side two, each
// song with its number; the spine the tape number, title and artist in one line reading
// along it, top to bottom; the back flap the tape number and the first song of each side;
// the extended card's inner flap every song of both sides. Text is UTF-8, set in DejaVu
// Sans with Pango. Songs are shown whole: each side at the size its longest song needs
// (6 pt at the least), the sides in two columns, else one above the other, else the songs
// too long wrapped under their numbers. A title or an artist too long is set smaller, then
// cut with an ellipsis; nothing crosses a fold or an edge. Cut marks stand outside each
// corner, dashed fold marks outside each fold.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "jcard/card_geometry.h"

namespace jcard {

struct Tape {
  long number = 0;
  std::string title, artist;
  std::array<std::string, 20> songs;  // side one's ten, then side two's
};

class Document {
 public:
  // `out` takes the document's bytes as they are made; false stops the document. What it
  // throws stops the document too, and comes out of the `add` or `finish` that wrote.
  using Out = std::function<bool(std::string_view)>;
  Document(double sheet_width, double sheet_height, Flap flap, Out out);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  void add(const Tape& tape);
  // Ends the last sheet and the document; false when it could not be made or written.
  bool finish();

 private:
  struct Drawing;
  std::unique_ptr<Drawing> drawing_;
};

}  // namespace jcard
