// A small state machine over the escape sequences terminals send.
#include "services/screen/key_decoder.h"

#include "services/screen/keys.h"

namespace {

constexpr char32_t kEsc = 27;
// A sequence longer than this is no key we know; it is dropped when it ends.
constexpr size_t kMaxParams = 16;

// CSI n ~ : the editing keys by number; 0 for keys with no meaning here.
int tilde_key(const std::string& params) {
  const std::string first = params.substr(0, params.find(';'));
  if (first == "1" || first == "7") return key::home;
  if (first == "2") return key::ins;
  if (first == "3") return key::del;
  if (first == "4" || first == "8") return key::end;
  if (first == "5") return key::page_up;
  if (first == "6") return key::page_down;
  return 0;
}

// The final letter of CSI and SS3 cursor keys; 0 for others.
int letter_key(char32_t c) {
  switch (c) {
    case 'A':
      return key::up;
    case 'B':
      return key::down;
    case 'C':
      return key::right;
    case 'D':
      return key::left;
    case 'H':
      return key::home;
    case 'F':
      return key::end;
    default:
      return 0;
  }
}

// What a control code outside an escape sequence is; 0 for a character (and NUL).
int control_key(char32_t c) {
  if (c == 10) return key::enter;
  if (c == 127) return key::backspace;
  if (c < 32) return static_cast<int>(c);
  return 0;
}

}  // namespace

void KeyDecoder::feed(char32_t c, long now_ms) {
  tick(now_ms);
  now_ = now_ms;
  switch (state_) {
    case State::ground:
      ground(c);
      break;
    case State::esc:
      state_ = State::ground;
      if (c == '[') {
        state_ = State::csi;
        params_.clear();
      } else if (c == 'O') {
        state_ = State::ss3;
      } else if (c == 'c' || c == 'C') {
        emit(key::alt_c);
      } else {
        emit(key::esc);
        ground(c);
      }
      break;
    case State::csi:
      in_csi(c);
      break;
    case State::ss3:
      state_ = State::ground;
      if (c < 0x20 || c > 0x7E) {
        ground(c);  // not a sequence after all
      } else {
        finish_ss3(c);
      }
      break;
    case State::csi_extra:
      // The linux console's function keys: ESC [ [ letter.
      state_ = State::ground;
      if (c < 0x20 || c > 0x7E) ground(c);
      break;
  }
}

void KeyDecoder::feed_eight_bit(int byte, char32_t c, long now_ms) {
  if (byte == 0xE3 || byte == 0xC3) {  // 'c' and 'C' with the eighth bit set
    feed_key(key::alt_c, now_ms);
  } else {
    feed(c, now_ms);
  }
}

void KeyDecoder::feed_bytes(const std::string& bytes, long now_ms) {
  for (char b : bytes) feed(static_cast<unsigned char>(b), now_ms);
}

void KeyDecoder::feed_key(int k, long now_ms) {
  tick(now_ms);
  if (state_ == State::esc) emit(key::esc);
  state_ = State::ground;  // a half-read sequence is dropped
  emit(k);
}

void KeyDecoder::tick(long now_ms) {
  if (state_ == State::ground || now_ms - esc_at_ < esc_delay_ms_) return;
  // Only a lone Esc means something; a sequence cut short is dropped.
  if (state_ == State::esc) emit(key::esc);
  state_ = State::ground;
}

std::optional<long> KeyDecoder::deadline() const {
  if (state_ == State::ground) return std::nullopt;
  return esc_at_ + esc_delay_ms_;
}

std::optional<int> KeyDecoder::next() {
  if (out_.empty()) return std::nullopt;
  int k = out_.front();
  out_.pop_front();
  nearest_ = k >= 0 && (k & kNearest) != 0;
  if (!is_typed(k)) return nearest_ ? k & ~kNearest : k;
  const auto c = static_cast<char32_t>(k & ~kTyped);
  const std::string bytes = typed_bytes(page_, c);
  if (bytes.empty()) return refused;
  nearest_ = bytes.size() > 1 || glyph(page_, static_cast<unsigned char>(bytes[0])) != c;
  const int mark = nearest_ ? kNearest : 0;
  for (size_t i = bytes.size(); i-- > 1;)
    out_.push_front(static_cast<unsigned char>(bytes[i]) | mark);
  return static_cast<unsigned char>(bytes[0]);
}

void KeyDecoder::ground(char32_t c) {
  if (c == kEsc) {
    state_ = State::esc;
    esc_at_ = now_;
    return;
  }
  if (c == 0) return;
  if (int k = control_key(c)) {
    emit(k);
  } else if (c < 0x80) {
    emit(static_cast<int>(c));
  } else {
    emit(c <= 0x10FFFF ? kTyped | static_cast<int>(c) : refused);
  }
}

void KeyDecoder::in_csi(char32_t c) {
  if (c < 0x20 || c > 0x7E) {  // not a sequence after all
    state_ = State::ground;
    ground(c);
  } else if (c >= 0x40) {  // the final character
    state_ = State::ground;
    if (c == '[' && params_.empty()) {
      state_ = State::csi_extra;
    } else if (params_.size() <= kMaxParams) {
      finish_csi(c);
    }
  } else if (params_.size() <= kMaxParams) {
    params_ += static_cast<char>(c);
  }
}

void KeyDecoder::finish_csi(char32_t final_char) {
  int k = final_char == '~' ? tilde_key(params_) : letter_key(final_char);
  if (k) emit(k);
}

void KeyDecoder::finish_ss3(char32_t final_char) {
  int k = final_char == 'M' ? key::enter : letter_key(final_char);
  if (k) emit(k);
}
