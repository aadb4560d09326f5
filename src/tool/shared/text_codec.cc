#include "tool/shared/text_codec.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/code_page.h"
#include "common/conversion.h"
#include "common/utf8.h"

namespace tool {
namespace {

// The table service's choice of code page for the byte, by its iconv name.
std::string code_page_name(unsigned char language_driver) {
  return iconv_name(code_page_of_language(language_driver));
}

}  // namespace

TextCodec::TextCodec(unsigned char language_driver)
    : name_(code_page_name(language_driver)), translit_((name_ + "//TRANSLIT").c_str(), "UTF-8") {
  const Conversion to_utf8("UTF-8", name_.c_str());
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    // A byte the code page leaves undefined keeps its own value as a character.
    std::string text;
    if (!to_utf8.convert(std::string_view(&byte, 1), text))
      append_utf8(text, static_cast<char32_t>(b));
    to_utf8_[static_cast<size_t>(b)] = text;
    size_t at = 0;
    // The first byte for a character wins, as a map's first insertion did.
    if (auto c = next_utf8(text, at);
        c && at == text.size() && *c < from_unicode_.size() && from_unicode_[*c] < 0)
      from_unicode_[*c] = static_cast<int16_t>(b);
    if (b < 0x80 && text != std::string(1, byte)) ascii_same_ = false;
  }
}

std::string TextCodec::number() const {
  std::string digits;
  for (char c : name_)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

void TextCodec::encode(std::string_view utf8, Encoded& result) const {
  result.bytes.clear();
  result.transliterated = false;
  result.error.clear();
  size_t at = 0;
  // Plain ASCII is itself in every code page here: a text of it goes over as it is.
  if (ascii_same_) {
    for (uint64_t eight = 0; at + 8 <= utf8.size(); at += 8) {
      std::memcpy(&eight, utf8.data() + at, 8);
      if ((eight & 0x8080808080808080u) != 0) break;
    }
    while (at < utf8.size() && static_cast<unsigned char>(utf8[at]) < 0x80) ++at;
    result.bytes.assign(utf8.data(), at);
  }
  while (at < utf8.size()) {
    size_t plain = at;
    while (plain < utf8.size() && static_cast<unsigned char>(utf8[plain]) < 0x80 && ascii_same_)
      ++plain;
    if (plain > at) {
      result.bytes.append(utf8.data() + at, plain - at);
      at = plain;
      continue;
    }
    const size_t start = at;
    const auto c = next_utf8(utf8, at);
    if (!c) {
      result.error = "not UTF-8";
      return;
    }
    if (*c < from_unicode_.size() && from_unicode_[*c] >= 0) {
      result.bytes += static_cast<char>(from_unicode_[*c]);
      continue;
    }
    const std::string_view one = utf8.substr(start, at - start);
    auto cached = look_alikes_.find(*c);
    if (cached == look_alikes_.end()) {
      std::string look_alike;
      if (!translit_.convert(one, look_alike) || look_alike == "?") look_alike.clear();
      cached = look_alikes_.emplace(*c, std::move(look_alike)).first;
    }
    if (cached->second.empty()) {
      result.error.assign(1, '"').append(one).append("\" has no place in code page ") += number();
      return;
    }
    result.bytes += cached->second;
    result.transliterated = true;
  }
}

}  // namespace tool
