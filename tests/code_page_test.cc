// Code pages: which language byte names which, how their bytes show, and their text in
// code page 437 for the printer; the transliteration whatever the process's locale.
#include "common/code_page.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

TEST(CodePage, LanguageBytesNameTheirCodePage) {
  struct Case {
    uint8_t byte;
    CodePage page;
  };
  const Case cases[] = {
      {0x00, CodePage::cp437},  // none stated: the text is taken as 437
      {0x01, CodePage::cp437},
      {0x02, CodePage::cp850},
      {0x03, CodePage::cp1252},
      {0x57, CodePage::cp1252},  // what shapelib and GDAL write
      {0x58, CodePage::cp1252},
      {0x64, CodePage::cp852},
      {0x65, CodePage::cp866},
      {0xC8, CodePage::cp1250},
      {0xC9, CodePage::cp1251},
      {0x13, CodePage::cp437},  // Shift-JIS: several bytes a letter, kept as bytes
      {0x99, CodePage::cp437},  // unknown
  };
  for (const Case& c : cases)
    EXPECT_EQ(code_page_of_language(c.byte), c.page) << static_cast<int>(c.byte);
}

TEST(CodePage, BytesShowThroughTheirCodePage) {
  struct Case {
    CodePage page;
    unsigned char byte;
    char32_t shows;
  };
  const Case cases[] = {
      {CodePage::cp437, 0xC9, U'╔'},
      {CodePage::cp1252, 0xC9, U'É'},
      {CodePage::cp1252, 0xC1, U'Á'},
      {CodePage::cp1252, 0xDE, U'Þ'},
      {CodePage::cp1252, 0xF5, U'õ'},
      {CodePage::cp1252, 0x92, U'’'},
      {CodePage::cp850, 0xB5, U'Á'},
      {CodePage::cp850, 0xC9, U'╔'},
      {CodePage::cp850, 0xED, U'Ý'},
      {CodePage::cp1251, 0xC0, U'А'},
      // Below 0x80 every code page shows code page 437's glyphs, controls included.
      {CodePage::cp1252, 'A', U'A'},
      {CodePage::cp1252, 0x05, U'♣'},
      {CodePage::cp1252, 0x7F, U'⌂'},
      // A byte the code page leaves undefined.
      {CodePage::cp1252, 0x81, U'\uFFFD'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(glyph(c.page, c.byte), c.shows)
        << iconv_name(c.page) << " " << static_cast<int>(c.byte);
}

// Each code page iconv is asked for exists there: nearly all its upper half is defined.
TEST(CodePage, EveryCodePageIsKnownToIconv) {
  for (int p = 0; p <= static_cast<int>(CodePage::cp1257); ++p) {
    const auto page = static_cast<CodePage>(p);
    int defined = 0;
    for (int b = 0x80; b < 0x100; ++b)
      defined += glyph(page, static_cast<unsigned char>(b)) != U'\uFFFD';
    EXPECT_GE(defined, 100) << iconv_name(page);
  }
}

TEST(CodePage, TextGoesToCodePage437WithItsWidthKept) {
  struct Case {
    CodePage page;
    std::string text, in_437;
  };
  const Case cases[] = {
      {CodePage::cp1252, "\xC1g\xE6tis byrjun   ", "Ag\x91tis byrjun   "},
      {CodePage::cp1252, "Caf\xE9 \xC9t\xE9", "Caf\x82 \x90t\x82"},
      {CodePage::cp1252, "Wait\x85   ", "Wait... "},  // the blanks give way
      {CodePage::cp1252, "Full\x85", "Full."},        // then the end is cut
      {CodePage::cp1252, "\x93Q\x94 \x96 \x80", "\"Q\" - E"},
      {CodePage::cp1252, "\x81", "?"},  // undefined in 1252
      {CodePage::cp850, "\xB5\xC9\xCD\xED", "A\xC9\xCDY"},
      // Code page 437 text comes back byte for byte.
      {CodePage::cp437, "\xC9\xCD\x01\x81\xFF", "\xC9\xCD\x01\x81\xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_cp437(c.page, c.text), c.in_437) << c.text;
}

// glibc's transliteration follows LC_CTYPE, and the C locale (a process that never set
// one, or a machine with none configured) knows almost no rules. The conversions run
// under a C.UTF-8 character type of their own, which every Debian machine has.
TEST(CodePage, TransliteratesUnderAnyProcessLocale) {
  EXPECT_NE(transliteration_locale(), "") << "no C.UTF-8 locale on this machine";
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    EXPECT_EQ(typed_bytes(CodePage::cp437, U'Á'), "A") << locale;
    EXPECT_EQ(typed_bytes(CodePage::cp437, U'ð'), "d") << locale;
    EXPECT_EQ(typed_bytes(CodePage::cp1252, U'ő'), "o") << locale;
  }
  std::setlocale(LC_ALL, saved.c_str());
}
