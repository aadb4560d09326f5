#include "common/conversion.h"

#include <iconv.h>

#include <cerrno>

namespace {

const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
constexpr size_t kFailed = static_cast<size_t>(-1);

// Room for the converted text: a byte may become several (UTF-8 from a code page, UTF-32,
// a letter's look-alike); more is made when that is not enough.
size_t room_for(std::string_view in) { return in.size() * 4 + 16; }

}  // namespace

Conversion::Conversion(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

Conversion::~Conversion() {
  if (ok()) iconv_close(static_cast<iconv_t>(cd_));
}

bool Conversion::ok() const { return static_cast<iconv_t>(cd_) != kNone; }

std::optional<size_t> Conversion::convert(std::string_view in, std::string& out) const {
  if (!ok()) return std::nullopt;
  const auto cd = static_cast<iconv_t>(cd_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  const size_t was = out.size();
  char* from = const_cast<char*>(in.data());
  size_t from_left = in.size();
  size_t inexact = 0;
  for (size_t room = room_for(in);; room *= 2) {
    const size_t at = out.size();
    out.resize(at + room);
    char* to = out.data() + at;
    size_t to_left = room;
    // On E2BIG iconv has already moved `from` and `from_left` past what it converted, so the next
    // round goes on from there into new room. With the input used up, only the flush below runs
    // again.
    size_t done = from_left == 0 ? 0 : iconv(cd, &from, &from_left, &to, &to_left);
    if (done != kFailed) {
      inexact += done;
      done = iconv(cd, nullptr, nullptr, &to, &to_left);
    }
    out.resize(out.size() - to_left);
    if (done != kFailed) return inexact;
    if (errno != E2BIG) break;
  }
  out.resize(was);
  return std::nullopt;
}

std::string Conversion::convert_lenient(std::string_view in, char stand_in) const {
  if (!ok()) return std::string(in);
  const auto cd = static_cast<iconv_t>(cd_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(room_for(in), '\0');
  char* from = const_cast<char*>(in.data());
  size_t from_left = in.size();
  size_t used = 0;
  while (from_left > 0) {
    char* to = out.data() + used;
    size_t to_left = out.size() - used;
    const size_t done = iconv(cd, &from, &from_left, &to, &to_left);
    used = out.size() - to_left;
    if (done != kFailed) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // Not of the encoding, or cut short: the byte's stand-in, and on after it.
    ++from;
    --from_left;
    if (used == out.size()) out.resize(out.size() * 2);
    out[used++] = stand_in;
  }
  out.resize(used);
  return out;
}
