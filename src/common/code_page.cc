// Every conversion is iconv's; what is kept here is only which language byte names which
// code page (from the format's public description), and tables of iconv's answers, made
// once per code page as they are first needed.
#include "common/code_page.h"

#include <locale.h>

#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include "common/conversion.h"
#include "common/cp437.h"

namespace {

constexpr size_t kPages = static_cast<size_t>(CodePage::cp1257) + 1;

constexpr std::array<const char*, kPages> kIconvNames = {
    "IBM437", "IBM850", "IBM852", "IBM857", "IBM861", "IBM865", "IBM866",
    "CP737",  "CP1250", "CP1251", "CP1252", "CP1253", "CP1254", "CP1257"};

struct Language {
  uint8_t byte;
  CodePage page;
};

// The single-byte code pages among the language bytes; the variants of 437 (0x09, 0x0B,
// ...) need no entry, and the multi-byte ones stay unknown: their text is kept as bytes.
constexpr Language kLanguages[] = {
    {0x02, CodePage::cp850},  {0x03, CodePage::cp1252}, {0x08, CodePage::cp865},
    {0x0A, CodePage::cp850},  {0x0E, CodePage::cp850},  {0x10, CodePage::cp850},
    {0x12, CodePage::cp850},  {0x14, CodePage::cp850},  {0x16, CodePage::cp850},
    {0x17, CodePage::cp865},  {0x1A, CodePage::cp850},  {0x1D, CodePage::cp850},
    {0x1F, CodePage::cp852},  {0x22, CodePage::cp852},  {0x23, CodePage::cp852},
    {0x25, CodePage::cp850},  {0x26, CodePage::cp866},  {0x37, CodePage::cp850},
    {0x40, CodePage::cp852},  {0x57, CodePage::cp1252}, {0x58, CodePage::cp1252},
    {0x59, CodePage::cp1252}, {0x64, CodePage::cp852},  {0x65, CodePage::cp866},
    {0x66, CodePage::cp865},  {0x67, CodePage::cp861},  {0x6A, CodePage::cp737},
    {0x6B, CodePage::cp857},  {0xC8, CodePage::cp1250}, {0xC9, CodePage::cp1251},
    {0xCA, CodePage::cp1254}, {0xCB, CodePage::cp1253}, {0xCC, CodePage::cp1257}};

constexpr char32_t kUndefined = U'\uFFFD';

size_t index_of(CodePage page) { return static_cast<size_t>(page); }

const std::pair<locale_t, std::string>& conversion_locale() {
  static const std::pair<locale_t, std::string> chosen = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, locale_t{}))
        return std::pair<locale_t, std::string>(l, name);
    }
    return std::pair<locale_t, std::string>(locale_t{}, "");
  }();
  return chosen;
}

// Runs for as long as it lives under the conversion locale's character type.
class ConversionLocale {
 public:
  ConversionLocale() : locale_(conversion_locale().first) {
    if (locale_ != locale_t{}) saved_ = uselocale(locale_);
  }
  ~ConversionLocale() {
    if (locale_ != locale_t{}) uselocale(saved_);
  }
  ConversionLocale(const ConversionLocale&) = delete;
  ConversionLocale& operator=(const ConversionLocale&) = delete;

 private:
  locale_t locale_;
  locale_t saved_{};
};

struct Converted {
  std::string bytes;
  size_t inexact = 0;  // characters iconv transliterated or replaced
};

// `in` from the encoding `from` to `to`; nothing when iconv cannot convert all of it.
std::optional<Converted> convert(const std::string& to, const char* from, std::string_view in) {
  const ConversionLocale locale;
  const Conversion conversion(to.c_str(), from);
  std::string out;
  const auto inexact = conversion.convert(in, out);
  if (!inexact) return std::nullopt;
  return Converted{std::move(out), *inexact};
}

std::string utf32(char32_t c) {
  std::string bytes(4, '\0');
  for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>(c >> (8 * i) & 0xFF);
  return bytes;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Bytes 0x80..0xFF of a code page other than 437, as characters.
const std::array<char32_t, 128>& high_glyphs(CodePage page) {
  static std::array<std::array<char32_t, 128>, kPages> tables;
  static std::array<std::once_flag, kPages> made;
  const size_t i = index_of(page);
  std::call_once(made[i], [&] {
    for (size_t b = 0; b < 128; ++b) {
      const std::string byte(1, static_cast<char>(0x80 + b));
      const auto c = convert("UTF-32LE", kIconvNames[i], byte);
      char32_t ch = kUndefined;
      if (c && c->bytes.size() == 4 && c->inexact == 0) {
        ch = 0;
        for (size_t k = 4; k-- > 0;) ch = ch << 8 | static_cast<unsigned char>(c->bytes[k]);
        if (is_control(ch)) ch = kUndefined;
      }
      tables[i][b] = ch;
    }
  });
  return tables[i];
}

// The byte that is `c` in `page`, if it has one; in 437 the glyph's byte, which may be
// that of a control code.
std::optional<unsigned char> exact(CodePage page, char32_t c) {
  if (page == CodePage::cp437) return unicode_to_cp437(c);
  const auto r = convert(kIconvNames[index_of(page)], "UTF-32LE", utf32(c));
  if (!r || r->inexact != 0 || r->bytes.size() != 1) return std::nullopt;
  return static_cast<unsigned char>(r->bytes[0]);
}

// The nearest text `page` has for `c`, by iconv's transliteration; empty when nothing is
// near, which glibc gives as a lone "?".
std::string transliterated(CodePage page, char32_t c) {
  const auto r =
      convert(std::string(kIconvNames[index_of(page)]) + "//TRANSLIT", "UTF-32LE", utf32(c));
  if (!r || r->bytes.empty() || (r->inexact != 0 && r->bytes == "?")) return "";
  for (char b : r->bytes)
    if (static_cast<unsigned char>(b) < 0x20) return "";
  return r->bytes;
}

}  // namespace

CodePage code_page_of_language(uint8_t language) {
  for (const Language& l : kLanguages)
    if (l.byte == language) return l.page;
  return CodePage::cp437;
}

const char* iconv_name(CodePage page) { return kIconvNames[index_of(page)]; }

char32_t glyph(CodePage page, unsigned char b) {
  if (b < 0x80 || page == CodePage::cp437) return cp437_to_unicode(b);
  return high_glyphs(page)[b - 0x80];
}

std::string typed_bytes(CodePage page, char32_t c) {
  if (is_control(c)) return "";
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (const auto b = exact(page, c)) {
    // A glyph of a control code, typed, would be an editing key.
    if (*b < 0x20) return "";
    return std::string(1, static_cast<char>(*b));
  }
  return transliterated(page, c);
}

std::string to_cp437(CodePage page, std::string_view text) {
  if (page == CodePage::cp437) return std::string(text);
  static std::array<std::array<std::string, 128>, kPages> tables;
  static std::array<std::once_flag, kPages> made;
  const size_t i = index_of(page);
  std::call_once(made[i], [&] {
    for (size_t b = 0; b < 128; ++b) {
      const char32_t c = high_glyphs(page)[b];
      std::string near;
      if (const auto e = exact(CodePage::cp437, c); e && *e >= 0x20) {
        near = std::string(1, static_cast<char>(*e));
      } else if (c != kUndefined) {
        near = transliterated(CodePage::cp437, c);
      }
      tables[i][b] = near.empty() ? "?" : near;
    }
  });
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out += ch;
    else
      out += tables[i][b - 0x80];
  }
  while (out.size() > text.size() && !out.empty() && out.back() == ' ') out.pop_back();
  out.resize(text.size());
  return out;
}

std::string transliteration_locale() { return conversion_locale().second; }
