// The search that find runs, sixteen places at a time for two of the text's letters,
// against the plain rule it must keep: a place matches when each of its bytes, decoded and
// folded, is the letter the text's byte folds to. Texts of every length around the passes'
// edges, made of the bytes that fold to the text's letters, in three code pages.
#include "tool/shared/text_match.h"

#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "tool/shared/letter_scan.h"

namespace {

using tool::LetterScan;
using tool::TextCodec;
using tool::TextMatch;

char32_t folded_letter(const TextCodec& code_page, unsigned char byte) {
  const std::u32string folded =
      tool::fold_utf8(code_page.decode(std::string_view(reinterpret_cast<char*>(&byte), 1)));
  return folded.empty() ? 0 : folded.front();
}

// The places found when the search goes on from `on(p)` after each place p.
template <typename On>
std::vector<size_t> places_plainly(const TextCodec& code_page, const std::string& typed,
                                   const std::string& text, const On& on) {
  std::vector<size_t> places;
  for (size_t p = 0; p + typed.size() <= text.size();) {
    bool match = true;
    for (size_t i = 0; i < typed.size() && match; ++i)
      match = folded_letter(code_page, static_cast<unsigned char>(text[p + i])) ==
              folded_letter(code_page, static_cast<unsigned char>(typed[i]));
    if (!match) {
      ++p;
      continue;
    }
    places.push_back(p);
    p = on(p);
  }
  return places;
}

template <typename On>
std::vector<size_t> places_found(const TextMatch& match, const std::string& text, const On& on) {
  std::vector<size_t> places;
  match.each_place(text, [&](size_t p) {
    places.push_back(p);
    return on(p);
  });
  return places;
}

TEST(TextMatch, FindsThePlacesThePlainFoldFinds) {
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::mt19937 random(20261220);
  for (const int driver : {0x01, 0x02, 0x57}) {
    const TextCodec code_page(static_cast<unsigned char>(driver));
    for (const char* text :
         {"marrow", "a", "\xC3\xA9t\xC3\xA9", "ab", "o o",
          "\xE2\x82\xAC"
          "5",
          "zq",
          "stra\xC3\x9F"
          "e",
          "\xE2\x80\x9Cparadise\xE2\x80\x9D",
          "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmn"}) {
      const TextMatch match(code_page, text);
      const std::string typed = code_page.encode(text).bytes;
      ASSERT_EQ(match.size(), typed.size()) << text;
      // For each byte of the text the bytes that fold as it does (its capital, its
      // accented forms), and of them all the bytes the texts searched are made of.
      std::vector<std::string> alike(typed.size());
      std::string letters = " x";
      for (size_t j = 0; j < typed.size(); ++j)
        for (int b = 0; b < 256; ++b)
          if (folded_letter(code_page, static_cast<unsigned char>(b)) ==
              folded_letter(code_page, static_cast<unsigned char>(typed[j])))
            alike[j] += static_cast<char>(b);
      for (const std::string& bytes : alike) letters += bytes;
      const auto any = [&](const std::string& of) { return of[random() % of.size()]; };
      for (size_t length = 0; length < 400; length += length < 160 ? 1 : 37) {
        std::string bytes(length, ' ');
        for (char& b : bytes) b = random() % 4 == 0 ? any(letters) : any(typed);
        // And the text here and there, in any of its forms.
        for (size_t i = 0; i + typed.size() <= length; i += 1 + random() % 90)
          for (size_t j = 0; j < typed.size(); ++j) bytes[i + j] = any(alike[j]);
        const auto next = [](size_t p) { return p + 1; };
        const auto further = [](size_t p) { return p + 1 + p % 23; };
        EXPECT_EQ(places_found(match, bytes, next), places_plainly(code_page, typed, bytes, next))
            << driver << " " << text << " in " << length << " bytes";
        EXPECT_EQ(places_found(match, bytes, further),
                  places_plainly(code_page, typed, bytes, further))
            << driver << " " << text << " in " << length << " bytes, skipping";
      }
    }
  }
  std::setlocale(LC_CTYPE, saved.c_str());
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
