#include "tool/shared/text_match.h"

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "common/conversion.h"
#include "common/utf8.h"

namespace tool {

char32_t fold(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
  static const Conversion to_ascii("ASCII//TRANSLIT", "UTF-32LE");
  static std::map<char32_t, char32_t> known;
  if (auto it = known.find(c); it != known.end()) return it->second;
  char32_t folded = static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
  const char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8 & 0xFF),
                      static_cast<char>(c >> 16 & 0xFF), static_cast<char>(c >> 24 & 0xFF)};
  std::string out;
  // Only a single plain letter counts as the letter without its accent.
  if (to_ascii.convert(std::string_view(in, 4), out) && out.size() == 1 &&
      std::isalpha(static_cast<unsigned char>(out[0])))
    folded = static_cast<char32_t>(std::tolower(static_cast<unsigned char>(out[0])));
  known.emplace(c, folded);
  return folded;
}

std::u32string fold_utf8(std::string_view text) {
  std::u32string out;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    if (auto c = next_utf8(text, at)) {
      out += fold(*c);
    } else {
      out += static_cast<char32_t>(static_cast<unsigned char>(text[start]));
      at = start + 1;
    }
  }
  return out;
}

TextMatch::TextMatch(const TextCodec& code_page, std::string_view text) {
  std::map<char32_t, uint16_t> classes;
  for (int b = 0; b < 256; ++b) {
    const std::string utf8 =
        code_page.decode(std::string_view(reinterpret_cast<const char*>(&b), 1));
    const std::u32string folded = fold_utf8(utf8);
    const char32_t letter = folded.empty() ? 0 : folded.front();
    auto [it, added] = classes.emplace(letter, static_cast<uint16_t>(classes.size()));
    class_[static_cast<size_t>(b)] = it->second;
  }
  // The text as typing it into the table would store it (a character the code page lacks
  // as its look-alike: "€" as "EUR", "“" as a straight quote), then folded byte by byte
  // like the fields; a text the table could not hold is in no field.
  const TextCodec::Encoded typed = code_page.encode(text);
  if (!typed.error.empty()) {
    impossible_ = true;
    return;
  }
  for (char b : typed.bytes) pattern_.push_back(class_[static_cast<unsigned char>(b)]);
  // The two letters sought first: those that the fewest bytes fold to, of two with as many
  // the rarer in English text; never a blank where there is another (fields are padded
  // with blanks).
  if (pattern_.empty()) return;
  constexpr std::string_view common = "etaoinshrdlcumwfgypbvkjxqz";
  std::vector<std::tuple<bool, size_t, size_t, size_t>> letters;  // the key, and where
  for (size_t i = 0; i < pattern_.size(); ++i) {
    size_t bytes = 0;
    for (int b = 0; b < 256; ++b) bytes += class_[static_cast<size_t>(b)] == pattern_[i];
    const auto typed_byte = static_cast<unsigned char>(typed.bytes[i]);
    const size_t letter = common.find(static_cast<char>(std::tolower(typed_byte)));
    letters.emplace_back(typed_byte == ' ', bytes,
                         letter == std::string_view::npos ? 0 : common.size() - letter, i);
  }
  std::sort(letters.begin(), letters.end());
  LetterScan::Letter first, second;
  first.at = std::get<3>(letters.front());
  second.at = std::get<3>(letters.size() > 1 ? letters[1] : letters.front());
  for (LetterScan::Letter* letter : {&first, &second}) {
    std::vector<unsigned char> bytes;
    for (int b = 0; b < 256; ++b)
      if (class_[static_cast<size_t>(b)] == pattern_[letter->at])
        bytes.push_back(static_cast<unsigned char>(b));
    // Two bytes that differ in one bit share a test: that bit set, both are one byte.
    while (!bytes.empty()) {
      const unsigned char byte = bytes.front();
      bytes.erase(bytes.begin());
      unsigned char with = 0;
      for (auto other = bytes.begin(); other != bytes.end(); ++other) {
        if (__builtin_popcount(static_cast<unsigned>(byte ^ *other)) == 1) {
          with = static_cast<unsigned char>(byte ^ *other);
          bytes.erase(other);
          break;
        }
      }
      letter->tests.push_back({with, static_cast<unsigned char>(byte | with)});
    }
  }
  scan_ = LetterScan(std::move(first), std::move(second));
  // Horspool's table, by class: how far the window may move when its last byte is of it.
  const size_t m = pattern_.size();
  std::vector<uint8_t> by_class(classes.size(), static_cast<uint8_t>(std::min<size_t>(m, 255)));
  for (size_t i = 0; i + 1 < m; ++i)
    by_class[pattern_[i]] = static_cast<uint8_t>(std::min<size_t>(m - 1 - i, 255));
  for (int b = 0; b < 256; ++b)
    shift_[static_cast<size_t>(b)] = by_class[class_[static_cast<size_t>(b)]];
}

bool TextMatch::in(std::string_view bytes) const {
  if (impossible_) return false;
  const size_t m = pattern_.size();
  if (m == 0) return true;
  if (bytes.size() < m) return false;
  const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint16_t last = pattern_[m - 1];
  for (size_t at = 0; at + m <= bytes.size();) {
    const unsigned char end = text[at + m - 1];
    if (class_[end] == last) {
      size_t i = m - 1;
      while (i > 0 && class_[text[at + i - 1]] == pattern_[i - 1]) --i;
      if (i == 0) return true;
    }
    at += shift_[end];
  }
  return false;
}

}  // namespace tool
