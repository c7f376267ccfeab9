/*
 * Expands a terminfo-style parameterized string into the bytes it describes. `expand` copies
 * literal text, has `read_escape` decode each % escape into a `Token`, and runs that token at once
 * on a small stack of 32-bit integers. Conditionals need no syntax tree: a false %t, or an %e
 * reached after a taken branch, makes `skip_branch` scan ahead with the same decoder, so both
 * agree on where an escape ends. Stack, variables and the %i flag last for one call. Malformed
 * input comes back as an error, and `expand_parameterized` then cuts the output back to its
 * earlier length.
 */
#include "report/tparm.h"

#include <cstddef>
#include <limits>

namespace proctor {
namespace {

constexpr std::size_t kStackDepth = 64;
// Limits the padding one escape can ask for, and keeps the `int` sum in `read_field_size` from
// overflowing: the value is at most 10000 before the next digit, so at most 100009 after it.
constexpr int kMaxFieldWidth = 10000;
constexpr std::size_t kNoPercent = std::string_view::npos;

IoError malformed(const char* what) {
  return IoError::fixed(IoError::Kind::kInvalidData, what);
}

enum class TokenKind : unsigned char {
  kPercent,      // %%
  kChar,         // %c
  kFormat,       // %d %o %x %X %s, with flags, width and precision
  kPushParam,    // %p1..%p9
  kSetVariable,  // %Pa..%Pz, %PA..%PZ
  kGetVariable,  // %ga..%gz, %gA..%gZ
  kPushNumber,   // %'c' and %{nn}
  kStrlen,       // %l
  kBinary,       // + - * / m & | ^ = > < A O
  kUnary,        // ! ~
  kIncrement,    // %i
  kIf,           // %?
  kThen,         // %t
  kElse,         // %e
  kEndIf,        // %;
};

struct FormatSpec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  int width = 0;
  // Kept apart from 0 because any given precision turns zero padding off, and an explicit 0 prints
  // no digits for the value zero.
  int precision = -1;  // -1: none given
  char conversion = 'd';
};

// One decoded escape. `kind` tells which of the other fields carry meaning; `end` is set for every
// token returned, and both `expand` and `skip_branch` resume reading there.
struct Token {
  TokenKind kind = TokenKind::kPercent;
  // Filled for `kBinary` and `kUnary`; `read_format` leaves it 0 and stores its letter in
  // `format.conversion`.
  char op = 0;            // operator character, or conversion for kFormat
  std::size_t index = 0;  // parameter (0..8) or variable slot (0..51)
  std::int32_t number = 0;
  FormatSpec format;
  std::size_t end = 0;    // position just after the escape
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Reads a run of decimal digits at `pos` as a field width or precision.
Result<int> read_field_size(std::string_view s, std::size_t& pos) {
  // With no digit at `pos` the result is 0 and `pos` stays put, so "%d" has width 0 and "%.d" has
  // an explicit precision of 0.
  int value = 0;
  while (pos < s.size() && is_digit(s[pos])) {
    value = value * 10 + (s[pos] - '0');
    if (value > kMaxFieldWidth) return malformed("field width or precision too large");
    ++pos;
  }
  return value;
}

// The printf-like conversion that starts at `pos` (just after the '%').
Result<Token> read_format(std::string_view s, std::size_t pos) {
  Token token;
  token.kind = TokenKind::kFormat;
  FormatSpec& spec = token.format;
  // Without the ':' a leading '-' or '+' is an operator, so only '#' and
  // space can be flags there.
  bool signs_allowed = false;
  if (pos < s.size() && s[pos] == ':') {
    signs_allowed = true;
    ++pos;
  }
  for (; pos < s.size(); ++pos) {
    const char c = s[pos];
    if (c == '#') {
      spec.alternate = true;
    } else if (c == ' ') {
      spec.space = true;
    } else if (c == '-' && signs_allowed) {
      spec.left = true;
    } else if (c == '+' && signs_allowed) {
      spec.plus = true;
    } else {
      break;
    }
  }
  // Leading zeros are the flag and must be taken before the width: "%05d" is zero padding with
  // width 5, while the 0 in "%10d" remains part of the width.
  for (; pos < s.size() && s[pos] == '0'; ++pos) spec.zero = true;
  auto width = read_field_size(s, pos);
  if (!width) return width.error();
  spec.width = width.value();
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    auto precision = read_field_size(s, pos);
    if (!precision) return precision.error();
    spec.precision = precision.value();
  }
  if (pos >= s.size()) return malformed("unterminated % escape");
  const char conversion = s[pos];
  if (conversion != 'd' && conversion != 'o' && conversion != 'x' && conversion != 'X' &&
      conversion != 's') {
    return malformed("unknown % escape");
  }
  spec.conversion = conversion;
  token.end = pos + 1;
  return token;
}

// Reads the escape whose '%' is at `pos`.
Result<Token> read_escape(std::string_view s, std::size_t pos) {
  if (pos + 1 >= s.size()) return malformed("lone % at the end");
  Token token;
  // Right for the two-character escapes; the longer ones overwrite it below.
  token.end = pos + 2;
  const char c = s[pos + 1];
  switch (c) {
    case '%': token.kind = TokenKind::kPercent; return token;
    case 'c': token.kind = TokenKind::kChar; return token;
    case 'l': token.kind = TokenKind::kStrlen; return token;
    case 'i': token.kind = TokenKind::kIncrement; return token;
    case '?': token.kind = TokenKind::kIf; return token;
    case 't': token.kind = TokenKind::kThen; return token;
    case 'e': token.kind = TokenKind::kElse; return token;
    case ';': token.kind = TokenKind::kEndIf; return token;
    case '!':
    case '~':
      token.kind = TokenKind::kUnary;
      token.op = c;
      return token;
    case '+':
    case '-':
    case '*':
    case '/':
    case 'm':
    case '&':
    case '|':
    case '^':
    case '=':
    case '>':
    case '<':
    case 'A':
    case 'O':
      token.kind = TokenKind::kBinary;
      token.op = c;
      return token;
    case 'p': {
      if (pos + 2 >= s.size() || s[pos + 2] < '1' || s[pos + 2] > '9') {
        return malformed("%p without a parameter number 1 to 9");
      }
      token.kind = TokenKind::kPushParam;
      // '1' to '9' become the indexes 0 to 8.
      token.index = static_cast<std::size_t>(s[pos + 2] - '1');
      token.end = pos + 3;
      return token;
    }
    case 'P':
    case 'g': {
      // At the end of the string the name becomes a zero byte, which is neither lowercase nor
      // uppercase and so ends in the error below.
      const char name = pos + 2 < s.size() ? s[pos + 2] : '\0';
      if (is_lower(name)) {
        token.index = static_cast<std::size_t>(name - 'a');
      } else if (is_upper(name)) {
        // Uppercase names follow the 26 lowercase ones: 'A' is slot 26 and 'Z' slot 51, the last
        // that `expand` provides.
        token.index = 26 + static_cast<std::size_t>(name - 'A');
      } else {
        return malformed("%P or %g without a variable name");
      }
      token.kind = c == 'P' ? TokenKind::kSetVariable : TokenKind::kGetVariable;
      token.end = pos + 3;
      return token;
    }
    case '\'': {
      // Any byte may stand between the quotes, even '%' or a quote. Consuming all four characters
      // as one token keeps the '%' in "%'%'" from being read as a new escape.
      if (pos + 3 >= s.size() || s[pos + 3] != '\'') return malformed("unterminated %'c'");
      token.kind = TokenKind::kPushNumber;
      // The cast keeps bytes from 0x80 up positive, 128 to 255, even where `char` is signed.
      token.number = static_cast<unsigned char>(s[pos + 2]);
      token.end = pos + 4;
      return token;
    }
    case '{': {
      // Wraps like the rest of the arithmetic rather than rejecting long
      // constants.
      std::uint32_t value = 0;
      std::size_t at = pos + 2;
      for (; at < s.size() && is_digit(s[at]); ++at) {
        value = value * 10u + static_cast<std::uint32_t>(s[at] - '0');
      }
      // The first test rejects "%{}", which has no digits. A sign is no digit either, so "%{-1}"
      // is rejected as well.
      if (at == pos + 2 || at >= s.size() || s[at] != '}') {
        return malformed("unterminated %{nn}");
      }
      token.kind = TokenKind::kPushNumber;
      // Constants above the signed range come out negative: 4294967295 becomes -1.
      token.number = static_cast<std::int32_t>(value);
      token.end = at + 1;
      return token;
    }
    // Everything else is tried as a conversion with optional flags, width and precision. An
    // unknown letter such as in "%z" is therefore rejected in `read_format`.
    default: return read_format(s, pos + 1);
  }
}

// Skips the rest of a branch not taken: to just after the %; that closes
// the current conditional, or, when `stop_at_else`, just after an %e of
// the current level, whichever comes first. Nested conditionals are
// passed over whole. Without either, the rest of the string is skipped.
Result<std::size_t> skip_branch(std::string_view s, std::size_t pos, bool stop_at_else) {
  // Counts the conditionals opened since the start. Skipping "a%?b%eC%;d%eE%;" with
  // `stop_at_else`, the inner %? raises it to 1, the inner %e is ignored, %; brings it back to 0,
  // and the next %e ends the skip just before "E".
  int depth = 0;
  for (;;) {
    const std::size_t percent = s.find('%', pos);
    if (percent == kNoPercent) return s.size();
    // Skipped escapes are decoded in full, so a malformed one is an error even in a branch that is
    // not taken.
    auto token = read_escape(s, percent);
    if (!token) return token.error();
    pos = token.value().end;
    switch (token.value().kind) {
      case TokenKind::kIf: ++depth; break;
      case TokenKind::kEndIf:
        if (depth == 0) return pos;
        --depth;
        break;
      case TokenKind::kElse:
        if (depth == 0 && stop_at_else) return pos;
        break;
      case TokenKind::kPercent:
      case TokenKind::kChar:
      case TokenKind::kFormat:
      case TokenKind::kPushParam:
      case TokenKind::kSetVariable:
      case TokenKind::kGetVariable:
      case TokenKind::kPushNumber:
      case TokenKind::kStrlen:
      case TokenKind::kBinary:
      case TokenKind::kUnary:
      case TokenKind::kIncrement:
      case TokenKind::kThen: break;
    }
  }
}

// printf's integer conversions: %d of a signed int, %o %x %X of the same
// bits as an unsigned int.
void format_integer(std::int32_t value, const FormatSpec& spec, std::string& out) {
  const bool decimal = spec.conversion == 'd';
  const bool negative = decimal && value < 0;
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  // Negating in unsigned arithmetic also works for -2147483648, whose magnitude 2147483648 does
  // not fit a signed 32-bit integer.
  if (negative) magnitude = 0u - magnitude;
  const std::uint32_t base = spec.conversion == 'o' ? 8u : decimal ? 10u : 16u;
  const char* digit_set = spec.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";

  // Filled from the lowest digit up and printed in reverse. Octal is the longest case, 11 digits
  // for 32 bits; zeros from precision or padding never enter this buffer.
  char digits[16];
  std::size_t digit_count = 0;
  // An explicit precision of zero prints no digits for the value zero.
  if (magnitude != 0 || spec.precision != 0) {
    // The body runs at least once, so zero yields the single digit '0'.
    do {
      digits[digit_count++] = digit_set[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
  }
  const std::size_t precision = spec.precision < 0 ? 0 : static_cast<std::size_t>(spec.precision);
  // Precision is a minimum number of digits: 5 for the value 42 gives three zeros, "00042".
  std::size_t zeros = precision > digit_count ? precision - digit_count : 0;
  // '#' makes an octal number start with 0, and a nonzero hex one with 0x.
  if (spec.alternate && spec.conversion == 'o' && zeros == 0 &&
      (digit_count == 0 || digits[digit_count - 1] != '0')) {
    zeros = 1;
  }
  const char* prefix = "";
  if (spec.alternate && value != 0) {
    if (spec.conversion == 'x') prefix = "0x";
    if (spec.conversion == 'X') prefix = "0X";
  }
  const char* sign = "";
  if (decimal) sign = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";

  const std::size_t body = std::string_view(sign).size() + std::string_view(prefix).size() +
                           zeros + digit_count;
  const std::size_t width = static_cast<std::size_t>(spec.width);
  // For -42 and width 5 the body is 3 characters and the pad 2. "%5d" puts two spaces in front,
  // "%05d" turns the pad into zeros after the sign, "-0042", and "%:-5d" leaves it for the final
  // append, which adds trailing spaces.
  std::size_t pad = width > body ? width - body : 0;
  if (!spec.left && !(spec.zero && spec.precision < 0)) {
    out.append(pad, ' ');
    pad = 0;
  }
  out += sign;
  out += prefix;
  if (!spec.left) {
    // Zero padding goes between the sign or prefix and the digits.
    zeros += pad;
    pad = 0;
  }
  out.append(zeros, '0');
  for (std::size_t i = digit_count; i > 0; --i) out += digits[i - 1];
  out.append(pad, ' ');
}

// Holds operands between escapes. Pushing a 65th value or popping with none left returns an error,
// so `size_` stays within 0 to `kStackDepth` and the array is not indexed outside its bounds.
class Stack {
 public:
  Result<void> push(std::int32_t value) {
    if (size_ == kStackDepth) return malformed("parameter stack overflow");
    values_[size_++] = value;
    return {};
  }
  Result<std::int32_t> pop() {
    if (size_ == 0) return malformed("pop from an empty parameter stack");
    return values_[--size_];
  }

 private:
  std::int32_t values_[kStackDepth] = {};
  std::size_t size_ = 0;
};

// Together with `bits`, takes arithmetic through unsigned values, where overflow wraps; on signed
// ones it would be undefined. 2147483647 + 1 thus gives -2147483648.
std::int32_t wrap(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }
std::uint32_t bits(std::int32_t value) { return static_cast<std::uint32_t>(value); }

std::int32_t apply_binary(char op, std::int32_t x, std::int32_t y) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  switch (op) {
    case '+': return wrap(bits(x) + bits(y));
    case '-': return wrap(bits(x) - bits(y));
    case '*': return wrap(bits(x) * bits(y));
    case '/':
      // A zero divisor yields 0 instead of undefined behaviour, so the string still expands.
      if (y == 0) return 0;
      // The true quotient, 2147483648, does not fit, so the division itself must not be carried
      // out.
      if (x == kMin && y == -1) return kMin;
      return x / y;
    case 'm':
      // Every remainder by -1 is 0, and computing it for the smallest integer would be undefined,
      // just as the division is.
      if (y == 0 || y == -1) return 0;
      return x % y;
    case '&': return x & y;
    case '|': return x | y;
    case '^': return x ^ y;
    case '=': return x == y;
    case '>': return x > y;
    case '<': return x < y;
    // Comparisons and logical operators give 1 or 0. Both operands are already off the stack by
    // now, so neither can be left unevaluated.
    case 'A': return x != 0 && y != 0;
    case 'O': return x != 0 || y != 0;
    default: return 0;
  }
}

Result<void> expand(std::string_view s, TparmParams params, std::string& out) {
  // Starts zeroed on each call, so %g of a name not yet set pushes 0 and no value carries over to
  // the next expansion.
  std::int32_t variables[52] = {};
  bool incremented = false;
  Stack stack;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t percent = s.find('%', pos);
    if (percent == kNoPercent) {
      out.append(s.substr(pos));
      break;
    }
    out.append(s.substr(pos, percent - pos));
    auto read = read_escape(s, percent);
    if (!read) return read.error();
    const Token& token = read.value();
    pos = token.end;

    switch (token.kind) {
      case TokenKind::kPercent: out += '%'; break;
      case TokenKind::kChar: {
        auto value = stack.pop();
        if (!value) return value.error();
        // A zero byte would end the C string the system library builds, so
        // it substitutes 0x80; doing the same keeps the bytes identical.
        const auto byte = static_cast<unsigned char>(bits(value.value()) & 0xffu);
        out += static_cast<char>(byte == 0 ? 0x80 : byte);
        break;
      }
      case TokenKind::kFormat: {
        auto value = stack.pop();
        if (!value) return value.error();
        if (token.format.conversion == 's') {
          // Only numbers reach the stack, and a number is no string: the
          // field is empty but keeps its width.
          out.append(static_cast<std::size_t>(token.format.width), ' ');
        } else {
          format_integer(value.value(), token.format, out);
        }
        break;
      }
      case TokenKind::kPushParam:
        if (auto pushed = stack.push(params[token.index]); !pushed) return pushed;
        break;
      case TokenKind::kSetVariable: {
        auto value = stack.pop();
        if (!value) return value.error();
        variables[token.index] = value.value();
        break;
      }
      case TokenKind::kGetVariable:
        if (auto pushed = stack.push(variables[token.index]); !pushed) return pushed;
        break;
      case TokenKind::kPushNumber:
        if (auto pushed = stack.push(token.number); !pushed) return pushed;
        break;
      case TokenKind::kStrlen: {
        // A number has no string length, so it is replaced by 0. The pop still requires an
        // operand: %l on an empty stack is an error.
        auto value = stack.pop();
        if (!value) return value.error();
        if (auto pushed = stack.push(0); !pushed) return pushed;
        break;
      }
      case TokenKind::kBinary: {
        // The right operand was pushed last and comes off first. With parameters 7 and 3,
        // "%p1%p2%-" computes 7 - 3 and leaves 4; swapping the pops would give -4.
        auto y = stack.pop();
        if (!y) return y.error();
        auto x = stack.pop();
        if (!x) return x.error();
        if (auto pushed = stack.push(apply_binary(token.op, x.value(), y.value())); !pushed) {
          return pushed;
        }
        break;
      }
      case TokenKind::kUnary: {
        auto x = stack.pop();
        if (!x) return x.error();
        // '!' is logical and gives 1 or 0, while '~' flips every bit, turning 5 into -6.
        const std::int32_t result = token.op == '!' ? (x.value() == 0) : ~x.value();
        if (auto pushed = stack.push(result); !pushed) return pushed;
        break;
      }
      case TokenKind::kIncrement:
        // Takes effect once, however often %i occurs, and only for pushes that come after it.
        // Parameters 4 and 9 with "%i%p1%d;%p2%d" give "5;10".
        if (!incremented) {
          incremented = true;
          params[0] = wrap(bits(params[0]) + 1u);
          params[1] = wrap(bits(params[1]) + 1u);
        }
        break;
      case TokenKind::kIf:
      // Neither acts here; they only mark the nesting that `skip_branch` counts.
      case TokenKind::kEndIf: break;
      case TokenKind::kThen: {
        auto condition = stack.pop();
        if (!condition) return condition.error();
        // A false condition resumes after the %e or %; of this level. What follows %e may be
        // another condition with its own %t, which is how else-if chains work: in
        // "%?%p1%tA%e%p2%tB%eC%;" with parameters 0 and 1, the first %t skips to %p2, the second
        // passes, "B" is written, and the next %e skips past %;.
        if (condition.value() == 0) {
          auto next = skip_branch(s, pos, true);
          if (!next) return next.error();
          pos = next.value();
        }
        break;
      }
      case TokenKind::kElse: {
        // Reached at the end of a branch taken: the rest of the chain goes.
        auto next = skip_branch(s, pos, false);
        if (!next) return next.error();
        pos = next.value();
        break;
      }
    }
  }
  return {};
}

}  // namespace

Result<void> expand_parameterized(std::string_view capability, const TparmParams& params,
                                  std::string& out) {
  // `out` may already hold text. On failure only what this call appended is removed. `capability`
  // must not view into `out`, since appending can move its storage while the string is still being
  // read.
  const std::size_t original_size = out.size();
  auto expanded = expand(capability, params, out);
  if (!expanded) out.resize(original_size);
  return expanded;
}

}  // namespace proctor
