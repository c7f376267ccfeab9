#include "terminal/tparm.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

// The expander runs for every colour change, so it is written to be cheap:
// one pass from left to right in which each escape is read once, by the
// same reader whether its branch is taken or skipped; what an escape is
// comes from one look-up of the byte after its '%'; a failure inside the
// expansion is a false return with its description kept aside, so that
// the escapes and values travel in registers and the error becomes an
// IoError only at the top; and the output gathers in a buffer on the
// stack that usually reaches the string in a single append.

namespace proctor {
namespace {

constexpr std::size_t kStackDepth = 64;
constexpr std::size_t kVariableCount = 52;  // a..z dynamic, A..Z static
constexpr int kMaxFieldWidth = 10000;

constexpr IoError malformed(const char* what) {
  return IoError::fixed(IoError::Kind::kInvalidData, what);
}

// An expansion fails with the first of these met from the left.
constexpr IoError kLonePercent = malformed("lone % at the end");
constexpr IoError kUnknownEscape = malformed("unknown % escape");
constexpr IoError kUnterminatedConversion = malformed("unterminated % escape");
constexpr IoError kFieldTooLarge = malformed("field width or precision too large");
constexpr IoError kBadParameter = malformed("%p without a parameter number 1 to 9");
constexpr IoError kBadVariable = malformed("%P or %g without a variable name");
constexpr IoError kUnterminatedChar = malformed("unterminated %'c'");
constexpr IoError kUnterminatedNumber = malformed("unterminated %{nn}");
constexpr IoError kStackOverflow = malformed("parameter stack overflow");
constexpr IoError kStackUnderflow = malformed("pop from an empty parameter stack");

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

std::int32_t wrap(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }
std::uint32_t bits(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// What an escape is, by the byte after its '%'. The order lets one
// comparison tell the escapes that are just those two bytes (from
// kPercent) and the ones a skipped branch looks at (from kIf).
enum class EscapeKind : unsigned char {
  kConversion,    // %o %x %X %s and the printf-like forms, or unknown
  kPushParam,     // %p1..%p9
  kSetVariable,   // %Pa..%Pz, %PA..%PZ
  kGetVariable,   // %ga..%gz, %gA..%gZ
  kCharConstant,  // %'c'
  kNumber,        // %{nn}
  kPercent,       // %%
  kChar,          // %c
  kDecimal,       // %d
  kStrlen,        // %l
  kBinary,        // + - * / m & | ^ = > < A O
  kUnary,         // ! ~
  kIncrement,     // %i
  kIf,            // %?
  kThen,          // %t
  kElse,          // %e
  kEndIf,         // %;
  kMalformed,     // no valid escape: the scanner's error() tells why
};

// Whether the escape is only the '%' and the byte after it. The others
// go on with an operand, or are a conversion read from that byte on.
bool is_two_bytes(EscapeKind kind) { return kind >= EscapeKind::kPercent; }

// Whether a skipped branch has to look at the escape: the conditionals,
// and a malformed escape, which ends the expansion.
bool steers_skipping(EscapeKind kind) { return kind >= EscapeKind::kIf; }

struct EscapeTable {
  EscapeKind kinds[256] = {};  // kConversion unless listed below

  constexpr EscapeTable() {
    set('%', EscapeKind::kPercent);
    set('c', EscapeKind::kChar);
    set('d', EscapeKind::kDecimal);
    set('p', EscapeKind::kPushParam);
    set('P', EscapeKind::kSetVariable);
    set('g', EscapeKind::kGetVariable);
    set('\'', EscapeKind::kCharConstant);
    set('{', EscapeKind::kNumber);
    set('l', EscapeKind::kStrlen);
    for (const char op : {'+', '-', '*', '/', 'm', '&', '|', '^', '=', '>', '<', 'A', 'O'}) {
      set(op, EscapeKind::kBinary);
    }
    set('!', EscapeKind::kUnary);
    set('~', EscapeKind::kUnary);
    set('i', EscapeKind::kIncrement);
    set('?', EscapeKind::kIf);
    set('t', EscapeKind::kThen);
    set('e', EscapeKind::kElse);
    set(';', EscapeKind::kEndIf);
  }
  constexpr void set(char c, EscapeKind kind) { kinds[static_cast<unsigned char>(c)] = kind; }
  EscapeKind operator[](char c) const { return kinds[static_cast<unsigned char>(c)]; }
};

constexpr EscapeTable kEscapeKinds;

// A printf-style conversion: %[[:]flags][width[.precision]]specifier.
struct Conversion {
  bool left : 1 = false;
  bool plus : 1 = false;
  bool space : 1 = false;
  bool alternate : 1 = false;
  bool zero : 1 = false;
  char specifier = 'd';
  std::int16_t width = 0;
  std::int16_t precision = -1;  // -1: none given
};

// One escape as written in the string; the scanner keeps the details of
// a conversion, which are seldom needed, so that an escape fits in a
// register.
struct Escape {
  EscapeKind kind = EscapeKind::kPercent;
  char code = '%';           // the byte after the '%': which operator, %P or %g
  std::int32_t operand = 0;  // parameter index, variable slot or constant
};

// Reads a parameterized string from left to right as runs of plain bytes
// and escapes: the one place that knows the syntax of the escapes.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(p_ + text.size()) {}

  bool done() const { return p_ == end_; }

  // Whether an escape starts here rather than a run of plain bytes.
  bool at_escape() const { return *p_ == '%'; }

  // Hands the bytes from here up to the next '%' or the end to `take`,
  // one by one. (Runs are short: a byte loop beats calls to memchr and
  // memcpy.)
  template <typename Take>
  void literal(Take take) {
    for (; p_ != end_ && *p_ != '%'; ++p_) take(*p_);
  }

  // The escape that starts at the '%' here; one of kind kMalformed when it
  // is not well formed, and error() tells why. Inlined into both of its
  // callers, so that the escape lives in registers.
  [[gnu::always_inline]] Escape escape();

  // The flags, width, precision and specifier of the last kConversion
  // escape.
  const Conversion& conversion() const { return conversion_; }

  // What the last malformed escape got wrong.
  const IoError& error() const { return error_; }

 private:
  // The readers of the parts of an escape: each reads its part into its
  // argument and moves past it, or notes the error and returns false.
  [[gnu::always_inline]] bool read_operand(Escape& escape);
  bool parameter(std::int32_t& index);
  bool variable(std::int32_t& slot);
  bool char_constant(std::int32_t& value);
  bool number(std::int32_t& value);
  [[gnu::always_inline]] bool read_conversion();
  bool field_size(std::int16_t& size);

  bool fail(const IoError& error) {
    error_ = error;
    return false;
  }

  const char* p_;
  const char* end_;
  Conversion conversion_;
  IoError error_;
};

inline Escape Scanner::escape() {
  ++p_;  // the '%'
  Escape escape;
  if (p_ == end_) {
    fail(kLonePercent);
    escape.kind = EscapeKind::kMalformed;
    return escape;
  }
  escape.code = *p_;
  escape.kind = kEscapeKinds[escape.code];
  if (is_two_bytes(escape.kind)) {
    ++p_;
    return escape;
  }
  // The flags of a conversion start right after the '%', the operands of
  // the others after the escape's byte.
  bool read = false;
  if (escape.kind == EscapeKind::kConversion) {
    read = read_conversion();
  } else {
    ++p_;
    read = read_operand(escape);
  }
  if (!read) escape.kind = EscapeKind::kMalformed;
  return escape;
}

// The operand written after the escape's byte; none for most escapes.
inline bool Scanner::read_operand(Escape& escape) {
  switch (escape.kind) {
    case EscapeKind::kPushParam: return parameter(escape.operand);
    case EscapeKind::kSetVariable:
    case EscapeKind::kGetVariable: return variable(escape.operand);
    case EscapeKind::kCharConstant: return char_constant(escape.operand);
    case EscapeKind::kNumber: return number(escape.operand);
    case EscapeKind::kMalformed:
    case EscapeKind::kConversion:
    case EscapeKind::kPercent:
    case EscapeKind::kChar:
    case EscapeKind::kDecimal:
    case EscapeKind::kStrlen:
    case EscapeKind::kBinary:
    case EscapeKind::kUnary:
    case EscapeKind::kIncrement:
    case EscapeKind::kIf:
    case EscapeKind::kThen:
    case EscapeKind::kElse:
    case EscapeKind::kEndIf: break;
  }
  return true;
}

// %p1 to %p9: the parameter index 0 to 8.
bool Scanner::parameter(std::int32_t& index) {
  if (p_ == end_ || *p_ < '1' || *p_ > '9') return fail(kBadParameter);
  index = *p_++ - '1';
  return true;
}

// %Pa..%Pz and %ga..%gz name dynamic variables, %PA..%PZ and %gA..%gZ
// static ones: the slot 0 to 51.
bool Scanner::variable(std::int32_t& slot) {
  if (p_ == end_) return fail(kBadVariable);
  const char name = *p_;
  if (!is_lower(name) && !is_upper(name)) return fail(kBadVariable);
  ++p_;
  slot = is_lower(name) ? name - 'a' : 26 + (name - 'A');
  return true;
}

// %'c': the byte and its closing quote. Any byte will do, a quote or a '%'
// included.
bool Scanner::char_constant(std::int32_t& value) {
  if (end_ - p_ < 2 || p_[1] != '\'') return fail(kUnterminatedChar);
  value = static_cast<unsigned char>(p_[0]);
  p_ += 2;
  return true;
}

// %{nn}: the digits and the closing brace. Long constants wrap like the
// rest of the arithmetic rather than being rejected.
bool Scanner::number(std::int32_t& value) {
  const char* const digits = p_;
  std::uint32_t number = 0;
  for (; p_ != end_ && is_digit(*p_); ++p_) {
    number = number * 10u + static_cast<std::uint32_t>(*p_ - '0');
  }
  if (p_ == digits || p_ == end_ || *p_ != '}') return fail(kUnterminatedNumber);
  ++p_;
  value = wrap(number);
  return true;
}

inline bool Scanner::read_conversion() {
  Conversion& conversion = conversion_;
  conversion = Conversion{};
  // Without the ':' a leading '-' or '+' is an operator, so only '#' and
  // space can be flags there.
  bool signs_allowed = false;
  if (p_ != end_ && *p_ == ':') {
    signs_allowed = true;
    ++p_;
  }
  for (; p_ != end_; ++p_) {
    const char c = *p_;
    if (c == '#') {
      conversion.alternate = true;
    } else if (c == ' ') {
      conversion.space = true;
    } else if (c == '-' && signs_allowed) {
      conversion.left = true;
    } else if (c == '+' && signs_allowed) {
      conversion.plus = true;
    } else {
      break;
    }
  }
  for (; p_ != end_ && *p_ == '0'; ++p_) conversion.zero = true;
  if (!field_size(conversion.width)) return false;
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (!field_size(conversion.precision)) return false;
  }
  if (p_ == end_) return fail(kUnterminatedConversion);
  const char specifier = *p_;
  if (specifier != 'd' && specifier != 'o' && specifier != 'x' && specifier != 'X' &&
      specifier != 's') {
    return fail(kUnknownEscape);
  }
  conversion.specifier = specifier;
  ++p_;
  return true;
}

// A run of decimal digits, none meaning 0, as a field width or precision.
bool Scanner::field_size(std::int16_t& size) {
  int value = 0;
  for (; p_ != end_ && is_digit(*p_); ++p_) {
    value = value * 10 + (*p_ - '0');
    if (value > kMaxFieldWidth) return fail(kFieldTooLarge);
  }
  size = static_cast<std::int16_t>(value);
  return true;
}

// Which delimiter ends a branch that is passed over.
enum class BranchEnd : unsigned char {
  kElseOrEndIf,  // a condition was false: its %e or %; ends the branch
  kEndIf,        // a branch has run: the rest of the chain goes, to the %;
};

// Passes over the text of a branch not taken, checking its escapes
// without running them, to just after the delimiter of the current
// conditional that `until` names. Nested conditionals are passed over
// whole. Without the delimiter, the branch runs to the end of the string.
// False at a malformed escape, which the scanner's error() describes.
// Inlined into the evaluator, so that the scanner stays in registers.
[[gnu::always_inline]] inline bool skip_branch(Scanner& scanner, BranchEnd until) {
  int nesting = 0;  // conditionals opened inside the skipped text
  while (!scanner.done()) {
    scanner.literal([](char) {});
    if (scanner.done()) break;
    const EscapeKind kind = scanner.escape().kind;
    if (!steers_skipping(kind)) continue;
    if (kind == EscapeKind::kMalformed) return false;
    if (kind == EscapeKind::kIf) {
      ++nesting;
    } else if (kind == EscapeKind::kEndIf) {
      if (nesting == 0) return true;
      --nesting;
    } else if (kind == EscapeKind::kElse && nesting == 0 && until == BranchEnd::kElseOrEndIf) {
      return true;
    }
  }
  return true;
}

// Gathers the expansion and appends it to a string in large pieces. Until
// the buffer fills up, nothing reaches the string, and flush() then adds
// the whole expansion at once.
class ExpansionBuffer {
 public:
  explicit ExpansionBuffer(std::string& out) : out_(out) {}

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
    std::memset(buffer_ + used_, c, count);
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

// %c: the low byte of the value. A zero byte would end the C string the
// system library builds, so it substitutes 0x80; doing the same keeps the
// bytes identical.
void put_char(std::int32_t value, ExpansionBuffer& out) {
  const auto low = static_cast<unsigned char>(bits(value) & 0xffu);
  out.put(static_cast<char>(low == 0 ? 0x80 : low));
}

// printf's %d of a signed int without flags, width or precision: by far
// the most common conversion.
void put_decimal(std::int32_t value, ExpansionBuffer& out) {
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

// The digits of an integer conversion of `magnitude`, least significant
// first.
struct Digits {
  char text[16];
  std::size_t count = 0;
};

Digits integer_digits(std::uint32_t magnitude, const Conversion& conversion) {
  const char specifier = conversion.specifier;
  const std::uint32_t base = specifier == 'o' ? 8u : specifier == 'd' ? 10u : 16u;
  const char* digit_set = specifier == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  Digits digits;
  // An explicit precision of zero prints no digits for the value zero.
  if (magnitude == 0 && conversion.precision == 0) return digits;
  do {
    digits.text[digits.count++] = digit_set[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  return digits;
}

// The zeros the precision asks for before the digits; '#' makes an octal
// number start with 0 in any case.
std::size_t precision_zeros(const Digits& digits, const Conversion& conversion) {
  const std::size_t precision =
      conversion.precision < 0 ? 0 : static_cast<std::size_t>(conversion.precision);
  const std::size_t zeros = precision > digits.count ? precision - digits.count : 0;
  const bool leading_zero = digits.count != 0 && digits.text[digits.count - 1] == '0';
  if (conversion.alternate && conversion.specifier == 'o' && zeros == 0 && !leading_zero) {
    return 1;
  }
  return zeros;
}

// The sign of a %d conversion: '-', or '+' or ' ' when the flags ask for
// one; none otherwise.
char decimal_sign(bool negative, const Conversion& conversion) {
  if (negative) return '-';
  if (conversion.plus) return '+';
  return conversion.space ? ' ' : '\0';
}

// printf's integer conversions: %d of a signed int, %o %x %X of the same
// bits as an unsigned int.
void put_integer(std::int32_t value, const Conversion& conversion, ExpansionBuffer& out) {
  const char specifier = conversion.specifier;
  const bool negative = specifier == 'd' && value < 0;
  Digits digits = integer_digits(negative ? 0u - bits(value) : bits(value), conversion);
  std::size_t zeros = precision_zeros(digits, conversion);
  // '#' makes a nonzero hex number start with 0x.
  const bool hex_prefix =
      conversion.alternate && value != 0 && (specifier == 'x' || specifier == 'X');
  const char sign = specifier == 'd' ? decimal_sign(negative, conversion) : '\0';

  const std::size_t body = (sign != '\0' ? 1u : 0u) + (hex_prefix ? 2u : 0u) + zeros + digits.count;
  const auto width = static_cast<std::size_t>(conversion.width);
  std::size_t pad = width > body ? width - body : 0;
  if (!conversion.left && !(conversion.zero && conversion.precision < 0)) {
    out.fill(pad, ' ');
    pad = 0;
  }
  if (sign != '\0') out.put(sign);
  if (hex_prefix) {
    out.put('0');
    out.put(specifier);  // 0x or 0X
  }
  if (!conversion.left) {
    // Zero padding goes between the sign or prefix and the digits.
    zeros += pad;
    pad = 0;
  }
  out.fill(zeros, '0');
  while (digits.count > 0) out.put(digits.text[--digits.count]);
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

// Runs the escapes of one expansion against its parameters, variables and
// stack.
class Evaluator {
 public:
  Evaluator(const TparmParams& params, ExpansionBuffer& out) : params_(params), out_(out) {}

  // Expands `text`; false at the first error met from the left, which
  // error() then gives.
  bool run(std::string_view text);

  const IoError& error() const { return error_; }

 private:
  bool run_escape(const Escape& escape, Scanner& scanner);
  bool write_value(const Escape& escape, const Conversion& conversion);
  bool operate(const Escape& escape);
  bool then_branch(Scanner& scanner);
  // skip_branch() for the evaluator. Inlined, as skip_branch() is, so that
  // the scanner stays in registers.
  [[gnu::always_inline]] bool skip(Scanner& scanner, BranchEnd until);
  bool set_variable(std::int32_t slot);
  std::int32_t variable(std::int32_t slot) const;
  void increment_once();

  bool push(std::int32_t value) {
    if (depth_ == kStackDepth) return fail(kStackOverflow);
    stack_[depth_++] = value;
    return true;
  }
  bool pop(std::int32_t& value) {
    if (depth_ == 0) return fail(kStackUnderflow);
    value = stack_[--depth_];
    return true;
  }
  bool fail(const IoError& error) {
    error_ = error;
    return false;
  }

  TparmParams params_;
  ExpansionBuffer& out_;
  bool incremented_ = false;
  // The variables start at zero: only those %P has set are read from
  // variables_, which needs no clearing then.
  std::uint64_t assigned_ = 0;  // bit n: variables_[n] has been set
  std::int32_t variables_[kVariableCount];
  std::int32_t stack_[kStackDepth];  // the first depth_ values are in use
  std::size_t depth_ = 0;
  IoError error_;
};

bool Evaluator::run(std::string_view text) {
  Scanner scanner(text);
  while (!scanner.done()) {
    if (!scanner.at_escape()) {
      // Bytes outside escapes, padding such as $<2> included.
      scanner.literal([this](char c) { out_.put(c); });
    } else if (!run_escape(scanner.escape(), scanner)) {
      return false;
    }
  }
  return true;
}

bool Evaluator::run_escape(const Escape& escape, Scanner& scanner) {
  switch (escape.kind) {
    case EscapeKind::kMalformed: return fail(scanner.error());
    case EscapeKind::kPercent: out_.put('%'); return true;
    case EscapeKind::kChar:
    case EscapeKind::kDecimal:
    case EscapeKind::kConversion: return write_value(escape, scanner.conversion());
    case EscapeKind::kPushParam: return push(params_[static_cast<std::size_t>(escape.operand)]);
    case EscapeKind::kSetVariable: return set_variable(escape.operand);
    case EscapeKind::kGetVariable: return push(variable(escape.operand));
    case EscapeKind::kCharConstant:
    case EscapeKind::kNumber: return push(escape.operand);
    case EscapeKind::kStrlen:
    case EscapeKind::kBinary:
    case EscapeKind::kUnary: return operate(escape);
    case EscapeKind::kIncrement: increment_once(); return true;
    case EscapeKind::kIf:
    case EscapeKind::kEndIf: return true;
    case EscapeKind::kThen: return then_branch(scanner);
    // Reached at the end of a branch taken: the rest of the chain goes.
    case EscapeKind::kElse: return skip(scanner, BranchEnd::kEndIf);
  }
  return true;
}

// %c, %d and the conversions: pops the value and writes it.
bool Evaluator::write_value(const Escape& escape, const Conversion& conversion) {
  std::int32_t value = 0;
  if (!pop(value)) return false;
  if (escape.kind == EscapeKind::kChar) {
    put_char(value, out_);
  } else if (escape.kind == EscapeKind::kDecimal) {
    put_decimal(value, out_);
  } else if (conversion.specifier == 's') {
    // A number is no string: the field is empty but keeps its width.
    out_.fill(static_cast<std::size_t>(conversion.width), ' ');
  } else {
    put_integer(value, conversion, out_);
  }
  return true;
}

// %l and the operators: pops the operands and pushes the result.
bool Evaluator::operate(const Escape& escape) {
  std::int32_t y = 0;
  if (!pop(y)) return false;
  // Only numbers reach the stack, and a number has no length.
  if (escape.kind == EscapeKind::kStrlen) return push(0);
  if (escape.kind == EscapeKind::kUnary) return push(escape.code == '!' ? (y == 0) : ~y);
  std::int32_t x = 0;
  if (!pop(x)) return false;
  return push(apply_binary(escape.code, x, y));
}

// %t: a false condition passes over the branch, on to the %e or %; of
// this conditional.
bool Evaluator::then_branch(Scanner& scanner) {
  std::int32_t condition = 0;
  if (!pop(condition)) return false;
  if (condition != 0) return true;
  return skip(scanner, BranchEnd::kElseOrEndIf);
}

inline bool Evaluator::skip(Scanner& scanner, BranchEnd until) {
  if (!skip_branch(scanner, until)) return fail(scanner.error());
  return true;
}

bool Evaluator::set_variable(std::int32_t slot) {
  std::int32_t value = 0;
  if (!pop(value)) return false;
  variables_[static_cast<std::size_t>(slot)] = value;
  assigned_ |= std::uint64_t{1} << slot;
  return true;
}

std::int32_t Evaluator::variable(std::int32_t slot) const {
  if (((assigned_ >> slot) & 1u) == 0) return 0;
  return variables_[static_cast<std::size_t>(slot)];
}

// %i adds one to %p1 and %p2 once per expansion, however often it appears.
void Evaluator::increment_once() {
  if (incremented_) return;
  incremented_ = true;
  params_[0] = wrap(bits(params_[0]) + 1u);
  params_[1] = wrap(bits(params_[1]) + 1u);
}

}  // namespace

Result<void> expand_parameterized(std::string_view capability, const TparmParams& params,
                                  std::string& out) {
  // A string without escapes, as most sgr0 strings are, is its own
  // expansion.
  if (capability.find('%') == std::string_view::npos) {
    out.append(capability);
    return {};
  }
  const std::size_t original_size = out.size();
  ExpansionBuffer buffer(out);
  Evaluator evaluator(params, buffer);
  if (!evaluator.run(capability)) {
    // The buffer may have spilled into `out` already.
    out.resize(original_size);
    return evaluator.error();
  }
  buffer.flush();
  return {};
}

namespace {

constexpr std::string_view kSetaf8 = "\x1b[3%p1%dm";
constexpr std::string_view kSetaf256 =
    "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";

void append_number(std::string& out, std::uint32_t value) {
  char digits[10];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

bool expand_known_setaf(std::string_view capability, std::int32_t color, std::string& out) {
  if (color < 0) return false;
  const auto value = static_cast<std::uint32_t>(color);
  if (capability == kSetaf8) {
    out += "\x1b[3";
    append_number(out, value);
  } else if (capability == kSetaf256) {
    if (value < 8) {
      out += "\x1b[3";
      append_number(out, value);
    } else if (value < 16) {
      out += "\x1b[9";
      append_number(out, value - 8);
    } else {
      out += "\x1b[38;5;";
      append_number(out, value);
    }
  } else {
    return false;
  }
  out += 'm';
  return true;
}

}  // namespace proctor
