#include "tool/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/code_page.h"

namespace tool {
namespace {

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

// The table service's choice of code page for the byte, by its iconv name.
std::string code_page_name(unsigned char language_driver) {
  return iconv_name(code_page_of_language(language_driver));
}

// One conversion through iconv; nothing when it cannot be done whole.
std::optional<std::string> convert(iconv_t cd, std::string_view in) {
  std::string out(in.size() * 8 + 8, '\0');
  char* from = const_cast<char*>(in.data());
  size_t from_left = in.size();
  char* to = out.data();
  size_t to_left = out.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &from, &from_left, &to, &to_left) == static_cast<size_t>(-1)) return std::nullopt;
  if (iconv(cd, nullptr, nullptr, &to, &to_left) == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - to_left);
  return out;
}

class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  std::optional<std::string> operator()(std::string_view in) const {
    return ok() ? convert(cd_, in) : std::nullopt;
  }

 private:
  iconv_t cd_;
};

// The next character of UTF-8 text, or nothing when the bytes are not UTF-8.
std::optional<char32_t> next_utf8(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int extra = 0;
  char32_t c = lead;
  if (lead < 0x80) {
    ++at;
    return c;
  }
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (at + static_cast<size_t>(extra) >= text.size()) return std::nullopt;
  for (int i = 1; i <= extra; ++i) {
    const unsigned char b = byte(at + static_cast<size_t>(i));
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = c << 6 | (b & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  at += static_cast<size_t>(extra) + 1;
  return c;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

TextCodec::TextCodec(unsigned char language_driver)
    : name_(code_page_name(language_driver)),
      translit_(iconv_open((name_ + "//TRANSLIT").c_str(), "UTF-8")) {
  const Iconv to_utf8("UTF-8", name_);
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    // A byte the code page leaves undefined keeps its own value as a character.
    std::string text;
    if (auto converted = to_utf8(std::string_view(&byte, 1)))
      text = *converted;
    else
      append_utf8(text, static_cast<char32_t>(b));
    to_utf8_[static_cast<size_t>(b)] = text;
    size_t at = 0;
    if (auto c = next_utf8(text, at); c && at == text.size()) from_unicode_.emplace(*c, byte);
    if (b < 0x80 && text != std::string(1, byte)) ascii_same_ = false;
  }
}

std::string TextCodec::number() const {
  std::string digits;
  for (char c : name_)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

TextCodec::~TextCodec() {
  if (translit_ != kNoIconv) iconv_close(translit_);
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
    if (auto it = from_unicode_.find(*c); it != from_unicode_.end()) {
      result.bytes += it->second;
      continue;
    }
    const std::string_view one = utf8.substr(start, at - start);
    auto cached = look_alikes_.find(*c);
    if (cached == look_alikes_.end()) {
      auto look_alike = translit_ == kNoIconv ? std::nullopt : convert(translit_, one);
      if (!look_alike || *look_alike == "?") look_alike = std::string();
      cached = look_alikes_.emplace(*c, std::move(*look_alike)).first;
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
