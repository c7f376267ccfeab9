#include "terminal/tparm.h"

#include <cstddef>
#include <limits>

// The expander runs for every colour change, so it is written to be cheap:
// - one pass from left to right that reads each escape once, whether its
//   branch is taken or skipped, and finds what an escape is by one look-up
//   of the byte after the '%';
// - no wrappers around the values in the loops: the readers return the
//   description of an error, null when all is well, and it becomes an
//   IoError once, at the top;
// - the output gathered in a buffer on the stack that usually reaches the
//   string in a single append.

namespace proctor {
namespace {

constexpr std::size_t kStackDepth = 64;
constexpr int kMaxFieldWidth = 10000;

// The descriptions of the errors. An expansion fails with the first one
// met from the left.
constexpr const char* kLonePercent = "lone % at the end";
constexpr const char* kUnknownEscape = "unknown % escape";
constexpr const char* kUnterminatedFormat = "unterminated % escape";
constexpr const char* kFieldTooLarge = "field width or precision too large";
constexpr const char* kBadParameter = "%p without a parameter number 1 to 9";
constexpr const char* kBadVariable = "%P or %g without a variable name";
constexpr const char* kUnterminatedChar = "unterminated %'c'";
constexpr const char* kUnterminatedNumber = "unterminated %{nn}";
constexpr const char* kStackOverflow = "parameter stack overflow";
constexpr const char* kStackUnderflow = "pop from an empty parameter stack";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

std::int32_t wrap(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }
std::uint32_t bits(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// What an escape is, by the byte after its '%'.
enum class Escape : unsigned char {
  kFormat,        // %o %x %X %s and the printf-like forms, or unknown
  kPercent,       // %%
  kChar,          // %c
  kDecimal,       // %d
  kPushParam,     // %p1..%p9
  kSetVariable,   // %Pa..%Pz, %PA..%PZ
  kGetVariable,   // %ga..%gz, %gA..%gZ
  kCharConstant,  // %'c'
  kNumber,        // %{nn}
  kStrlen,        // %l
  kBinary,        // + - * / m & | ^ = > < A O
  kUnary,         // ! ~
  kIncrement,     // %i
  kIf,            // %?
  kThen,          // %t
  kElse,          // %e
  kEndIf,         // %;
};

struct EscapeTable {
  Escape kinds[256] = {};  // kFormat unless listed below

  constexpr EscapeTable() {
    set('%', Escape::kPercent);
    set('c', Escape::kChar);
    set('d', Escape::kDecimal);
    set('p', Escape::kPushParam);
    set('P', Escape::kSetVariable);
    set('g', Escape::kGetVariable);
    set('\'', Escape::kCharConstant);
    set('{', Escape::kNumber);
    set('l', Escape::kStrlen);
    for (const char op : {'+', '-', '*', '/', 'm', '&', '|', '^', '=', '>', '<', 'A', 'O'}) {
      set(op, Escape::kBinary);
    }
    set('!', Escape::kUnary);
    set('~', Escape::kUnary);
    set('i', Escape::kIncrement);
    set('?', Escape::kIf);
    set('t', Escape::kThen);
    set('e', Escape::kElse);
    set(';', Escape::kEndIf);
  }
  constexpr void set(char c, Escape kind) { kinds[static_cast<unsigned char>(c)] = kind; }
  Escape operator[](char c) const { return kinds[static_cast<unsigned char>(c)]; }
};

constexpr EscapeTable kEscapes;

// Gathers the expansion and appends it to a string in large pieces. Until
// the buffer fills up, nothing reaches the string, and flush() then adds
// the whole expansion at once.
class Output {
 public:
  explicit Output(std::string& out) : out_(out) {}

  void put(char c) {
    if (used_ == kCapacity) flush();
    buffer_[used_++] = c;
  }

  void fill(std::size_t count, char c) {
    if (count > kCapacity - used_) {
      flush();
      if (count > kCapacity) {
        out_.append(count, c);
        return;
      }
    }
    for (std::size_t i = 0; i < count; ++i) buffer_[used_ + i] = c;
    used_ += count;
  }

  void flush() {
    out_.append(buffer_, used_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 256;
  std::string& out_;
  std::size_t used_ = 0;
  char buffer_[kCapacity];
};

// %p1 to %p9: reads the digit at `p` as a parameter index 0 to 8.
const char* read_parameter(const char*& p, const char* end, std::size_t& index) {
  if (p == end || *p < '1' || *p > '9') return kBadParameter;
  index = static_cast<std::size_t>(*p++ - '1');
  return nullptr;
}

// %Pa..%Pz and %ga..%gz name dynamic variables, %PA..%PZ and %gA..%gZ
// static ones: reads the name at `p` as a slot 0 to 51.
const char* read_variable(const char*& p, const char* end, std::size_t& slot) {
  if (p == end) return kBadVariable;
  const char name = *p;
  if (is_lower(name)) {
    slot = static_cast<std::size_t>(name - 'a');
  } else if (is_upper(name)) {
    slot = 26 + static_cast<std::size_t>(name - 'A');
  } else {
    return kBadVariable;
  }
  ++p;
  return nullptr;
}

// %'c': reads the byte at `p` and its closing quote. Any byte will do, a
// quote or a '%' included.
const char* read_char_constant(const char*& p, const char* end, std::int32_t& value) {
  if (end - p < 2 || p[1] != '\'') return kUnterminatedChar;
  value = static_cast<unsigned char>(p[0]);
  p += 2;
  return nullptr;
}

// %{nn}: reads the digits at `p` and the closing brace. Long constants wrap
// like the rest of the arithmetic rather than being rejected.
const char* read_number(const char*& p, const char* end, std::int32_t& value) {
  const char* const digits = p;
  std::uint32_t number = 0;
  for (; p != end && is_digit(*p); ++p) {
    number = number * 10u + static_cast<std::uint32_t>(*p - '0');
  }
  if (p == digits || p == end || *p != '}') return kUnterminatedNumber;
  ++p;
  value = wrap(number);
  return nullptr;
}

struct FormatSpec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // -1: none given
  char conversion = 'd';
  const char* next = nullptr;  // just after the conversion character
};

// Reads a run of decimal digits at `p` as a field width or precision.
const char* read_field_size(const char*& p, const char* end, int& value) {
  value = 0;
  for (; p != end && is_digit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > kMaxFieldWidth) return kFieldTooLarge;
  }
  return nullptr;
}

// Reads the printf-like conversion that starts at `p`, just after the '%'.
// (`p` goes by value and the end into `spec.next`, so that the callers'
// positions can stay in registers.)
const char* read_format(const char* p, const char* end, FormatSpec& spec) {
  // Without the ':' a leading '-' or '+' is an operator, so only '#' and
  // space can be flags there.
  bool signs_allowed = false;
  if (p != end && *p == ':') {
    signs_allowed = true;
    ++p;
  }
  for (; p != end; ++p) {
    const char c = *p;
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
  for (; p != end && *p == '0'; ++p) spec.zero = true;
  if (const char* error = read_field_size(p, end, spec.width)) return error;
  if (p != end && *p == '.') {
    ++p;
    if (const char* error = read_field_size(p, end, spec.precision)) return error;
  }
  if (p == end) return kUnterminatedFormat;
  const char conversion = *p;
  if (conversion != 'd' && conversion != 'o' && conversion != 'x' && conversion != 'X' &&
      conversion != 's') {
    return kUnknownEscape;
  }
  spec.conversion = conversion;
  spec.next = p + 1;
  return nullptr;
}

// printf's %d of a signed int without flags, width or precision: by far
// the most common conversion.
void put_decimal(std::int32_t value, Output& out) {
  std::uint32_t magnitude = bits(value);
  if (value < 0) {
    out.put('-');
    magnitude = 0u - magnitude;
  }
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  while (count > 0) out.put(digits[--count]);
}

// printf's integer conversions: %d of a signed int, %o %x %X of the same
// bits as an unsigned int.
void put_integer(std::int32_t value, const FormatSpec& spec, Output& out) {
  const bool decimal = spec.conversion == 'd';
  const bool negative = decimal && value < 0;
  std::uint32_t magnitude = bits(value);
  if (negative) magnitude = 0u - magnitude;
  const std::uint32_t base = spec.conversion == 'o' ? 8u : decimal ? 10u : 16u;
  const char* digit_set = spec.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";

  char digits[16];
  std::size_t digit_count = 0;
  // An explicit precision of zero prints no digits for the value zero.
  if (magnitude != 0 || spec.precision != 0) {
    do {
      digits[digit_count++] = digit_set[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
  }
  const std::size_t precision = spec.precision < 0 ? 0 : static_cast<std::size_t>(spec.precision);
  std::size_t zeros = precision > digit_count ? precision - digit_count : 0;
  // '#' makes an octal number start with 0, and a nonzero hex one with 0x.
  if (spec.alternate && spec.conversion == 'o' && zeros == 0 &&
      (digit_count == 0 || digits[digit_count - 1] != '0')) {
    zeros = 1;
  }
  const bool hex_prefix = spec.alternate && value != 0 &&
                          (spec.conversion == 'x' || spec.conversion == 'X');
  char sign = '\0';
  if (decimal) sign = negative ? '-' : spec.plus ? '+' : spec.space ? ' ' : '\0';

  const std::size_t body =
      (sign != '\0' ? 1u : 0u) + (hex_prefix ? 2u : 0u) + zeros + digit_count;
  const std::size_t width = static_cast<std::size_t>(spec.width);
  std::size_t pad = width > body ? width - body : 0;
  if (!spec.left && !(spec.zero && spec.precision < 0)) {
    out.fill(pad, ' ');
    pad = 0;
  }
  if (sign != '\0') out.put(sign);
  if (hex_prefix) {
    out.put('0');
    out.put(spec.conversion);  // 0x or 0X
  }
  if (!spec.left) {
    // Zero padding goes between the sign or prefix and the digits.
    zeros += pad;
    pad = 0;
  }
  out.fill(zeros, '0');
  while (digit_count > 0) out.put(digits[--digit_count]);
  out.fill(pad, ' ');
}

std::int32_t apply_binary(char op, std::int32_t x, std::int32_t y) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  switch (op) {
    case '+': return wrap(bits(x) + bits(y));
    case '-': return wrap(bits(x) - bits(y));
    case '*': return wrap(bits(x) * bits(y));
    case '/':
      if (y == 0) return 0;
      if (x == kMin && y == -1) return kMin;
      return x / y;
    case 'm':
      if (y == 0 || y == -1) return 0;
      return x % y;
    case '&': return x & y;
    case '|': return x | y;
    case '^': return x ^ y;
    case '=': return x == y;
    case '>': return x > y;
    case '<': return x < y;
    case 'A': return x != 0 && y != 0;
    case 'O': return x != 0 || y != 0;
    default: return 0;
  }
}

// Passes over the text of a branch not taken, from `p`, checking its
// escapes without running them, and returns where it ends: just after the
// %; that closes the current conditional or, when `stop_at_else`, just
// after an %e of the current conditional, whichever comes first. Nested
// conditionals are passed over whole. Without either, the text runs to
// the end of the string. A malformed escape sets `error`.
const char* skip_branch(const char* p, const char* end, bool stop_at_else, const char*& error) {
  int nesting = 0;  // conditionals opened inside the skipped text
  while (p != end) {
    if (*p++ != '%') continue;
    if (p == end) {
      error = kLonePercent;
      return p;
    }
    const char c = *p++;
    switch (kEscapes[c]) {
      case Escape::kIf: ++nesting; break;
      case Escape::kEndIf:
        if (nesting == 0) return p;
        --nesting;
        break;
      case Escape::kElse:
        if (nesting == 0 && stop_at_else) return p;
        break;
      case Escape::kPercent:
      case Escape::kChar:
      case Escape::kDecimal:
      case Escape::kStrlen:
      case Escape::kBinary:
      case Escape::kUnary:
      case Escape::kIncrement:
      case Escape::kThen: break;
      case Escape::kPushParam: {
        std::size_t index = 0;
        error = read_parameter(p, end, index);
        if (error) return p;
        break;
      }
      case Escape::kSetVariable:
      case Escape::kGetVariable: {
        std::size_t slot = 0;
        error = read_variable(p, end, slot);
        if (error) return p;
        break;
      }
      case Escape::kCharConstant: {
        std::int32_t value = 0;
        error = read_char_constant(p, end, value);
        if (error) return p;
        break;
      }
      case Escape::kNumber: {
        std::int32_t value = 0;
        error = read_number(p, end, value);
        if (error) return p;
        break;
      }
      case Escape::kFormat: {
        FormatSpec spec;
        error = read_format(p - 1, end, spec);
        if (error) return p;
        p = spec.next;
        break;
      }
    }
  }
  return p;
}

// Expands `s` into `out`; returns the description of the first error met
// from the left, or null.
const char* expand(std::string_view s, const TparmParams& given, Output& out) {
  TparmParams params = given;
  bool incremented = false;
  // Variables read as zero until set. Most strings use none, so the array
  // is cleared only when one is first named.
  std::int32_t variables[52];
  bool variables_cleared = false;
  std::int32_t stack[kStackDepth];
  std::size_t depth = 0;  // values on the stack

  const char* p = s.data();
  const char* const end = p + s.size();
  while (p != end) {
    if (*p != '%') {
      // Bytes outside escapes, padding such as $<2> included.
      out.put(*p++);
      continue;
    }
    ++p;
    if (p == end) return kLonePercent;
    const char c = *p++;
    switch (kEscapes[c]) {
      case Escape::kPercent: out.put('%'); break;

      case Escape::kChar: {
        if (depth == 0) return kStackUnderflow;
        // A zero byte would end the C string the system library builds, so
        // it substitutes 0x80; doing the same keeps the bytes identical.
        const auto low = static_cast<unsigned char>(bits(stack[--depth]) & 0xffu);
        out.put(static_cast<char>(low == 0 ? 0x80 : low));
        break;
      }

      case Escape::kDecimal:
        if (depth == 0) return kStackUnderflow;
        put_decimal(stack[--depth], out);
        break;

      case Escape::kPushParam: {
        std::size_t index = 0;
        if (const char* error = read_parameter(p, end, index)) return error;
        if (depth == kStackDepth) return kStackOverflow;
        stack[depth++] = params[index];
        break;
      }

      case Escape::kSetVariable:
      case Escape::kGetVariable: {
        std::size_t slot = 0;
        if (const char* error = read_variable(p, end, slot)) return error;
        if (!variables_cleared) {
          for (auto& variable : variables) variable = 0;
          variables_cleared = true;
        }
        if (c == 'P') {
          if (depth == 0) return kStackUnderflow;
          variables[slot] = stack[--depth];
        } else {
          if (depth == kStackDepth) return kStackOverflow;
          stack[depth++] = variables[slot];
        }
        break;
      }

      case Escape::kCharConstant:
      case Escape::kNumber: {
        std::int32_t value = 0;
        const char* error =
            c == '{' ? read_number(p, end, value) : read_char_constant(p, end, value);
        if (error) return error;
        if (depth == kStackDepth) return kStackOverflow;
        stack[depth++] = value;
        break;
      }

      case Escape::kStrlen:
        // Only numbers reach the stack, and a number has no length.
        if (depth == 0) return kStackUnderflow;
        stack[depth - 1] = 0;
        break;

      case Escape::kBinary:
        if (depth < 2) return kStackUnderflow;
        --depth;
        stack[depth - 1] = apply_binary(c, stack[depth - 1], stack[depth]);
        break;

      case Escape::kUnary:
        if (depth == 0) return kStackUnderflow;
        stack[depth - 1] = c == '!' ? (stack[depth - 1] == 0) : ~stack[depth - 1];
        break;

      case Escape::kIncrement:
        if (!incremented) {
          incremented = true;
          params[0] = wrap(bits(params[0]) + 1u);
          params[1] = wrap(bits(params[1]) + 1u);
        }
        break;

      case Escape::kIf:
      case Escape::kEndIf: break;

      case Escape::kThen:
        if (depth == 0) return kStackUnderflow;
        if (stack[--depth] == 0) {
          // A false condition: on to the %e or %; of this conditional.
          const char* error = nullptr;
          p = skip_branch(p, end, true, error);
          if (error) return error;
        }
        break;

      case Escape::kElse: {
        // Reached at the end of a branch taken: the rest of the chain goes.
        const char* error = nullptr;
        p = skip_branch(p, end, false, error);
        if (error) return error;
        break;
      }

      case Escape::kFormat: {
        FormatSpec spec;
        if (const char* error = read_format(p - 1, end, spec)) return error;
        p = spec.next;
        if (depth == 0) return kStackUnderflow;
        const std::int32_t value = stack[--depth];
        if (spec.conversion == 's') {
          // A number is no string: the field is empty but keeps its width.
          out.fill(static_cast<std::size_t>(spec.width), ' ');
        } else {
          put_integer(value, spec, out);
        }
        break;
      }
    }
  }
  return nullptr;
}

}  // namespace

Result<void> expand_parameterized(std::string_view capability, const TparmParams& params,
                                  std::string& out) {
  const std::size_t original_size = out.size();
  Output output(out);
  if (const char* error = expand(capability, params, output)) {
    // The buffer may have spilled into `out` already.
    out.resize(original_size);
    return IoError::fixed(IoError::Kind::kInvalidData, error);
  }
  output.flush();
  return {};
}

}  // namespace proctor
