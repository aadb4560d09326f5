// The table's code page and UTF-8, both ways, for what leaves and enters the table.
//
// The code page is the one the header's language driver byte names, as the table service
// reads it (common/code_page.h: 0x01 code page 437, also for 0x00 and bytes it does not
// know; 0x02 code page 850; 0x03 and 0x57 Windows 1252; ...). Unlike the screen, which
// shows control bytes as code page 437's symbols, text here is plain text. The byte tables
// are made once with the host's iconv; a character the code page lacks is transliterated
// (iconv's //TRANSLIT: "Ō" becomes "O").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/conversion.h"

namespace tool {

class TextCodec {
 public:
  // Transliteration follows the host's locale: the program sets a UTF-8 one (the C
  // locale knows no look-alikes).
  explicit TextCodec(unsigned char language_driver);
  TextCodec(const TextCodec&) = delete;
  TextCodec& operator=(const TextCodec&) = delete;
  // The iconv name of the code page ("CP437").
  const std::string& name() const { return name_; }
  // Its number as people name it ("437", "1252").
  std::string number() const;

  // Appends the UTF-8 text of code page bytes.
  void decode(std::string_view bytes, std::string& out) const {
    size_t plain = 0;  // the start of the run of ASCII bytes not yet appended
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte < 0x80) continue;
      out.append(bytes.data() + plain, i - plain);
      out += to_utf8_[byte];
      plain = i + 1;
    }
    out.append(bytes.data() + plain, bytes.size() - plain);
  }
  std::string decode(std::string_view bytes) const {
    std::string out;
    decode(bytes, out);
    return out;
  }

  struct Encoded {
    std::string bytes;
    bool transliterated = false;  // some character was written as a look-alike
    std::string error;            // why it cannot be written at all ("" when it can)
  };
  // The code page bytes of UTF-8 text.
  Encoded encode(std::string_view utf8) const {
    Encoded result;
    encode(utf8, result);
    return result;
  }
  // The same into `result`, whose strings keep their room from one call to the next.
  void encode(std::string_view utf8, Encoded& result) const;
  // Every byte below 0x80 is that ASCII character (a text of ASCII is its own bytes).
  bool ascii_same() const { return ascii_same_; }

 private:
  std::string name_;
  std::array<std::string, 256> to_utf8_;
  // The byte of each character of the first plane the code page has, or -1: a look-up
  // of one load per letter.
  std::vector<int16_t> from_unicode_ = std::vector<int16_t>(0x10000, -1);
  // The look-alikes met so far ("" for a character that has none): iconv is asked once
  // per character.
  mutable std::unordered_map<char32_t, std::string> look_alikes_;
  Conversion translit_;     // to the code page, look-alikes allowed
  bool ascii_same_ = true;  // every byte below 0x80 is that ASCII character
};

}  // namespace tool
