#include "base/number_format.h"

#include <charconv>
#include <cstring>

namespace proctor {

void append_decimal(Text& out, std::uint64_t value) {
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

namespace {

// The largest double needs 309 digits before the point in fixed notation.
constexpr std::size_t kFixedDoubleMax = 400;

}  // namespace

void append_seconds_two_decimals(Text& out, double seconds) {
  // A double below 2^53 is m * 2^e with m < 2^53, so m * 100 fits in 64
  // bits and the hundredths can be rounded exactly with integers: the
  // shifted-out bits, compared with one half, decide, and a tie goes to
  // the even hundredth. Anything else (never an elapsed time) takes the
  // general conversion, which rounds the same way.
  if (!(seconds >= 0.0 && seconds < 0x1p53)) {
    char text[kFixedDoubleMax];
    const auto result =
        std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 2);
    out.append(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
    return;
  }
  std::uint64_t bits;
  std::memcpy(&bits, &seconds, sizeof bits);
  const auto biased_exponent = static_cast<int>(bits >> 52);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = -1074;
  if (biased_exponent != 0) {
    mantissa |= std::uint64_t{1} << 52;
    exponent = biased_exponent - 1075;
  }
  const std::uint64_t scaled = mantissa * 100;  // below 2^60
  std::uint64_t hundredths = 0;
  if (exponent >= 0) {
    hundredths = scaled << exponent;  // an integer below 2^53, times 100
  } else if (exponent > -64) {
    const int shift = -exponent;
    hundredths = scaled >> shift;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (hundredths & 1) != 0)) ++hundredths;
  }
  // Below 2^-61 the value times 100 is far under one half: 0.00.
  append_decimal(out, hundredths / 100);
  const auto fraction = static_cast<char>(hundredths % 100);
  out.append('.');
  out.append(static_cast<char>('0' + fraction / 10));
  out.append(static_cast<char>('0' + fraction % 10));
}

void append_seconds_shortest(Text& out, double seconds) {
  // Fixed notation without a precision is the shortest round-trip form.
  char text[kFixedDoubleMax];
  const auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
  out.append(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

}  // namespace proctor
