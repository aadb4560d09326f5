// What the J-cards and the shell labels draw from: the tapes of a range as the tool reads
// them, and the font they are set in.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "jcard/card_document.h"
#include "tool/shared/text_codec.h"
#include "tool/shared/tool.h"

namespace jcard_job {

// Throws tool::ToolError when DejaVu Sans is not installed (fontconfig would set another).
void need_font();

// The tapes numbered `from` to `to`, deleted records left out, in number order or, with
// `order` "title", title order; a blank record (an Add left with Esc) is no tape, and a
// number the table does not hold as a number is left out with a line on standard error
// that names its record as check does, after `command` ("jcard"); the text decoded from the table's
// code page. Only which records they are is kept: each tape is read as it is reached, into one tape
// the range holds (valid until the next is reached), so that memory stays that of a record however
// many there are. A failure of the table while they are read is thrown as it comes.
class TapeRange {
 public:
  TapeRange(tool::Catalogue& catalogue, const std::string& order, long from, long to,
            const char* command);
  bool empty() const { return records_.empty(); }
  size_t size() const { return records_.size(); }

  class iterator {
   public:
    iterator(const TapeRange* range, size_t at) : range_(range), at_(at) {}
    const jcard::Tape& operator*() const { return range_->read(at_); }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator!=(const iterator& other) const { return at_ != other.at_; }

   private:
    const TapeRange* range_;
    size_t at_;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, records_.size()}; }

 private:
  const jcard::Tape& read(size_t at) const;

  tool::Catalogue& catalogue_;
  tool::TextCodec code_page_;
  int title_ = -1, star_ = -1;
  std::array<int, 20> songs_{};
  std::vector<std::pair<long, long>> records_;  // record number, tape number
  mutable jcard::Tape tape_;
};

}  // namespace jcard_job
