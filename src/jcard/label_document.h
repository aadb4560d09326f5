// A PDF document of cassette shell labels (label_sheets.h): two labels a tape, side A and
// side B, filled label after label from a given one of the first sheet.
//
// A label shows the tape's title, its artist and the side's first songs, as many as fit, in
// a band above the cassette's window; below it, beside the window, the side's letter large
// on the left and the tape number on the right. Text is set as on the J-cards: in DejaVu
// Sans with Pango, what is too long set smaller down to a floor, then cut with an ellipsis,
// so that nothing crosses the label's edge or its window.
#pragma once

#include <memory>

#include "jcard/card_document.h"
#include "jcard/label_sheets.h"

namespace jcard {

class LabelDocument {
 public:
  using Out = Document::Out;
  // Begins at label `start` (0 for the first) of the first sheet; everything drawn moved
  // by `dx` and `dy` points (right and down), to meet a printer that feeds a little off.
  LabelDocument(const LabelSheet& sheet, size_t start, double dx, double dy, Out out);
  ~LabelDocument();
  LabelDocument(const LabelDocument&) = delete;
  LabelDocument& operator=(const LabelDocument&) = delete;

  void add(const Tape& tape);
  // Ends the last sheet and the document; false when it could not be made or written.
  bool finish();

 private:
  struct Drawing;
  std::unique_ptr<Drawing> drawing_;
};

}  // namespace jcard
