#include "tool/shared/text_match.h"

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "common/conversion.h"
#include "common/utf8.h"
#include "tool/shared/output_file.h"
#include "tool/shared/tool.h"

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

std::u32string_view two_letters(char32_t folded) {
  switch (folded) {
    case U'\u00DF':  // sharp s
      return U"ss";
    case U'\u00E6':
      return U"ae";
    case U'\u0153':
      return U"oe";
    default:
      return {};
  }
}

std::u32string fold_utf8(std::string_view text) {
  std::u32string out;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    if (auto c = next_utf8(text, at)) {
      const char32_t folded = fold(*c);
      const std::u32string_view two = two_letters(folded);
      if (two.empty())
        out += folded;
      else
        out += two;
    } else {
      out += static_cast<char32_t>(static_cast<unsigned char>(text[start]));
      at = start + 1;
    }
  }
  return out;
}

namespace {

// The first character of UTF-8 text folded, as one character.
char32_t first_folded(std::string_view utf8) {
  size_t at = 0;
  if (auto c = next_utf8(utf8, at)) return fold(*c);
  return utf8.empty() ? 0 : static_cast<unsigned char>(utf8.front());
}

}  // namespace

TextMatch::TextMatch(const TextCodec& code_page, std::string_view text) {
  std::map<char32_t, uint16_t> classes;
  std::array<char32_t, 256> letter{};  // the folded character of each byte
  std::vector<int> first_byte;         // the first byte of each class
  for (int b = 0; b < 256; ++b) {
    const std::string utf8 =
        code_page.decode(std::string_view(reinterpret_cast<const char*>(&b), 1));
    const char32_t folded = first_folded(utf8);
    auto [it, added] = classes.emplace(folded, static_cast<uint16_t>(classes.size()));
    class_[static_cast<size_t>(b)] = it->second;
    letter[static_cast<size_t>(b)] = folded;
    if (added) first_byte.push_back(b);
  }
  // The text as typing it into the table would store it (a character the code page lacks
  // as its look-alike: "€" as "EUR", "“" as a straight quote), then folded byte by byte
  // like the fields; a text the table could not hold is in no field.
  const TextCodec::Encoded typed = code_page.encode(text);
  if (!typed.error.empty()) {
    impossible_ = true;
    return;
  }
  // The text as single letters, a byte each ("ß" as "ss"), and the bytes that are two.
  const auto byte_of = [&](uint16_t c) { return static_cast<char>(first_byte[c]); };
  const auto class_of = [&](char b) { return class_[static_cast<unsigned char>(b)]; };
  struct Pair {
    char byte;
    uint16_t first, second;  // the classes of its two letters
  };
  std::vector<Pair> pairs;
  for (const auto& [folded, c] : classes) {
    const std::u32string_view two = two_letters(folded);
    if (two.empty()) continue;
    const auto first = classes.find(two[0]), second = classes.find(two[1]);
    if (first != classes.end() && second != classes.end())
      pairs.push_back({byte_of(c), first->second, second->second});
  }
  std::string letters;
  for (char b : typed.bytes) {
    const std::u32string_view two = two_letters(letter[static_cast<unsigned char>(b)]);
    if (two.empty()) {
      letters += b;
      continue;
    }
    for (char32_t l : two) {
      const auto it = classes.find(l);
      if (it == classes.end()) {
        impossible_ = true;
        return;
      }
      letters += byte_of(it->second);
    }
  }
  // Its forms: each letter as its byte, two letters as the one byte that is both, and the
  // first (last) letter as the second (first) half of such a byte.
  const size_t m = letters.size();
  std::vector<std::string> forms;
  std::set<std::vector<uint16_t>> seen;
  std::string form;
  const std::function<void(size_t)> walk = [&](size_t i) {
    if (i == m) {
      std::vector<uint16_t> key;
      for (char b : form) key.push_back(class_of(b));
      if (!seen.insert(key).second) return;
      if (forms.size() == kMostForms)
        throw ToolError(kBadUsage, "find: \"" + visible(text) + "\" is sought in more than " +
                                       std::to_string(kMostForms) +
                                       " forms (each \"ss\", \"ae\" and \"oe\" as two "
                                       "letters or one): give a shorter text");
      forms.push_back(form);
      return;
    }
    const auto then = [&](char b, size_t next) {
      form += b;
      walk(next);
      form.pop_back();
    };
    then(letters[i], i + 1);
    const uint16_t here = class_of(letters[i]);
    for (const Pair& pair : pairs) {
      if (pair.first == here && i + 1 < m && pair.second == class_of(letters[i + 1]))
        then(pair.byte, i + 2);
      if (pair.first == here && i + 1 == m) then(pair.byte, i + 1);
      if (pair.second == here && i == 0) then(pair.byte, 1);
    }
  };
  walk(0);
  set_up(forms.front(), classes.size());
  for (size_t f = 1; f < forms.size(); ++f) {
    TextMatch other;
    other.class_ = class_;
    other.set_up(forms[f], classes.size());
    others_.push_back(std::move(other));
  }
}

void TextMatch::set_up(std::string_view form, size_t classes) {
  for (char b : form) pattern_.push_back(class_[static_cast<unsigned char>(b)]);
  // The two letters sought first: those that the fewest bytes fold to, of two with as many
  // the rarer in English text; never a blank where there is another (fields are padded
  // with blanks).
  if (pattern_.empty()) return;
  constexpr std::string_view common = "etaoinshrdlcumwfgypbvkjxqz";
  std::vector<std::tuple<bool, size_t, size_t, size_t>> letters;  // the key, and where
  for (size_t i = 0; i < pattern_.size(); ++i) {
    size_t bytes = 0;
    for (int b = 0; b < 256; ++b) bytes += class_[static_cast<size_t>(b)] == pattern_[i];
    const auto typed_byte = static_cast<unsigned char>(form[i]);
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
  std::vector<uint8_t> by_class(classes, static_cast<uint8_t>(std::min<size_t>(m, 255)));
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
  return std::any_of(others_.begin(), others_.end(),
                     [&](const TextMatch& form) { return form.in(bytes); });
}

}  // namespace tool
