// The search that find runs, sixteen places at a time for two of the text's letters,
// against the plain rule it must keep: the bytes searched and the text, each byte decoded
// and folded to its letters ("ß" to "ss"), and a place where the folded text begins in
// the folded bytes, with the bytes it takes. Texts of every length around the passes'
// edges, made of the bytes that fold to the text's letters and of the letters written as
// two, with the text planted in its spellings, in three code pages.
#include "tool/shared/text_match.h"

#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tool/shared/letter_scan.h"
#include "tool/shared/tool.h"

namespace {

using tool::LetterScan;
using tool::TextCodec;
using tool::TextMatch;
using Places = std::vector<std::pair<size_t, size_t>>;  // a place and the bytes it takes

std::u32string folded_letters(const TextCodec& code_page, unsigned char byte) {
  return tool::fold_utf8(code_page.decode(std::string_view(reinterpret_cast<char*>(&byte), 1)));
}

// The places found when the search goes on from `on(p)` after each place p.
template <typename On>
Places places_plainly(const TextCodec& code_page, const std::string& typed, const std::string& text,
                      const On& on) {
  std::u32string want, letters;
  std::vector<size_t> of_byte;  // the byte each letter of `letters` comes from
  for (char b : typed) want += folded_letters(code_page, static_cast<unsigned char>(b));
  for (size_t i = 0; i < text.size(); ++i) {
    const std::u32string l = folded_letters(code_page, static_cast<unsigned char>(text[i]));
    letters += l;
    of_byte.insert(of_byte.end(), l.size(), i);
  }
  std::map<size_t, size_t> shortest;
  for (size_t at = letters.find(want); at != std::u32string::npos;
       at = letters.find(want, at + 1)) {
    const size_t size = of_byte[at + want.size() - 1] - of_byte[at] + 1;
    auto [it, added] = shortest.emplace(of_byte[at], size);
    if (!added) it->second = std::min(it->second, size);
  }
  Places places;
  size_t next = 0;
  for (const auto& [p, size] : shortest) {
    if (p < next) continue;
    places.emplace_back(p, size);
    next = on(p);
  }
  return places;
}

template <typename On>
Places places_found(const TextMatch& match, const std::string& text, const On& on) {
  Places places;
  match.each_place(text, [&](size_t p, size_t size) {
    places.emplace_back(p, size);
    return on(p);
  });
  return places;
}

TEST(TextMatch, FindsThePlacesThePlainFoldFinds) {
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::mt19937 random(20261220);
  struct Case {
    const char* text;
    std::vector<const char*> spellings;  // planted too
  };
  const Case cases[] = {{"marrow", {}},
                        {"a", {}},
                        {"\xC3\xA9t\xC3\xA9", {}},
                        {"ab", {}},
                        {"o o", {}},
                        {"\xE2\x82\xAC"
                         "5",
                         {}},
                        {"zq", {}},
                        {"stra\xC3\x9F"
                         "e",
                         {"STRASSE",
                          "stra\xC3\x9F"
                          "e"}},
                        {"strasse",
                         {"Stra\xC3\x9F"
                          "e"}},
                        {"s", {"\xC3\x9F"}},
                        {"sss", {"\xC3\x9Fs", "s\xC3\x9F", "\xC3\x9F\xC3\x9F"}},
                        {"aesop", {"\xC3\x86sop", "\xC3\xA6sop"}},
                        {"oeuvre", {"\xC5\x92uvre", "\xC5\x93uvre"}},
                        {"es", {"\xC3\xA6\xC3\x9F", "\xC5\x93s", "e\xC3\x9F"}},
                        {"\xE2\x80\x9Cparadise\xE2\x80\x9D", {}},
                        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmn", {}}};
  for (const int driver : {0x01, 0x02, 0x57}) {
    const TextCodec code_page(static_cast<unsigned char>(driver));
    for (const Case& k : cases) {
      const TextMatch match(code_page, k.text);
      const std::string typed = code_page.encode(k.text).bytes;
      // For each byte of the text the bytes that fold as it does (its capital, its
      // accented forms), and of them all, and of the letters written as two, the bytes the
      // texts searched are made of.
      std::vector<std::string> alike(typed.size());
      std::string letters = " x";
      for (int b = 0; b < 256; ++b) {
        const std::u32string l = folded_letters(code_page, static_cast<unsigned char>(b));
        for (size_t j = 0; j < typed.size(); ++j)
          if (l == folded_letters(code_page, static_cast<unsigned char>(typed[j])))
            alike[j] += static_cast<char>(b);
        if (l.size() == 2) letters += static_cast<char>(b);
      }
      for (const std::string& bytes : alike) letters += bytes;
      std::vector<std::string> spellings;
      for (const char* spelling : k.spellings)
        spellings.push_back(code_page.encode(spelling).bytes);
      const auto any = [&](const std::string& of) { return of[random() % of.size()]; };
      for (size_t length = 0; length < 400; length += length < 160 ? 1 : 37) {
        std::string bytes(length, ' ');
        for (char& b : bytes) b = random() % 4 == 0 ? any(letters) : any(typed);
        // And the text here and there, in any of its forms and spellings.
        for (size_t i = 0; i + typed.size() <= length; i += 1 + random() % 90) {
          if (!spellings.empty() && random() % 2 == 0) {
            const std::string& spelling = spellings[random() % spellings.size()];
            bytes.replace(i, std::min(spelling.size(), length - i), spelling, 0,
                          std::min(spelling.size(), length - i));
            continue;
          }
          for (size_t j = 0; j < typed.size(); ++j) bytes[i + j] = any(alike[j]);
        }
        const auto next = [](size_t p) { return p + 1; };
        const auto further = [](size_t p) { return p + 1 + p % 23; };
        EXPECT_EQ(places_found(match, bytes, next), places_plainly(code_page, typed, bytes, next))
            << driver << " " << k.text << " in " << length << " bytes";
        EXPECT_EQ(places_found(match, bytes, further),
                  places_plainly(code_page, typed, bytes, further))
            << driver << " " << k.text << " in " << length << " bytes, skipping";
      }
    }
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

// A text of more forms than are sought is refused, not searched for a part of them.
TEST(TextMatch, RefusesATextOfTooManyForms) {
  const TextCodec code_page(0x01);
  EXPECT_NO_THROW(TextMatch(code_page, "ssssssssss"));
  EXPECT_THROW(TextMatch(code_page, std::string(40, 's')), tool::ToolError);
}

// The scan on the widest vectors the processor has gives the passes and places the narrow
// one gives: letters of one test and of several, near and far apart.
TEST(LetterScan, WideAndNarrowGiveTheSamePlaces) {
  std::mt19937 random(1220);
  const std::string bytes = "aAbBcC \x84\x8E\xE1";
  const auto letter = [](size_t at, std::vector<LetterScan::Test> tests) {
    LetterScan::Letter l;
    l.at = at;
    l.tests = std::move(tests);
    return l;
  };
  const LetterScan::Test a{0x20, 'a'}, b{0x20, 'b'}, umlaut{0x0A, 0x8E}, sharp{0, 0xE1};
  struct Pair {
    LetterScan::Letter first, second;
  };
  for (const Pair& pair :
       {Pair{letter(0, {a}), letter(1, {b})}, Pair{letter(5, {b}), letter(0, {a})},
        Pair{letter(3, {a, umlaut}), letter(40, {sharp})}, Pair{letter(0, {b}), letter(0, {b})}}) {
    const LetterScan wide(pair.first, pair.second),
        narrow(pair.first, pair.second, LetterScan::Vectors::narrow);
    for (size_t size = 0; size < 700; size += 1 + random() % 7) {
      std::string text(size, ' ');
      for (char& c : text) c = bytes[random() % bytes.size()];
      const auto* at = reinterpret_cast<const unsigned char*>(text.data());
      for (size_t from = random() % 5, wide_at = 0; from + wide.reach() <= size;
           from = wide_at + 64) {
        uint64_t wide_places = 1, narrow_places = 1;
        wide_at = wide.next(at, size, from, wide_places);
        ASSERT_EQ(narrow.next(at, size, from, narrow_places), wide_at) << size << " from " << from;
        ASSERT_EQ(narrow_places, wide_places) << size << " from " << from;
      }
    }
  }
}

}  // namespace
