#include "terminal/tparm.h"

#include <cstddef>
#include <cstring>
#include <limits>

// The expander runs for every colour change, so it is written to be cheap:
// one pass from left to right in which each escape is read once, by the
// same reader whether its branch is taken or skipped; what an escape is
// comes from one look-up of the byte after its '%'; and the output gathers
// in a buffer on the stack that usually reaches the string in a single
// append.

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

// What an escape is, by the byte after its '%'.
enum class EscapeKind : unsigned char {
  kConversion,    // %o %x %X %s and the printf-like forms, or unknown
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
// Packed, as it travels inside every escape.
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

// One escape as written in the string.
struct Escape {
  EscapeKind kind = EscapeKind::kPercent;
  char code = '%';           // the byte after the '%': which operator, %P or %g
  std::int32_t operand = 0;  // parameter index, variable slot or constant
  Conversion conversion;     // for kConversion
};

// Reads a parameterized string from left to right as runs of plain bytes
// and escapes: the one place that knows the syntax of the escapes.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(p_ + text.size()) {}

  bool done() const { return p_ == end_; }

  // The bytes from here up to the next '%' or the end. (Runs are short:
  // a plain loop beats a call to memchr.)
  std::string_view literal() {
    const char* const start = p_;
    while (p_ != end_ && *p_ != '%') ++p_;
    return {start, static_cast<std::size_t>(p_ - start)};
  }

  // The escape that starts at the '%' here. Inlined into both of its
  // callers, so that the escape and its result live in registers.
  [[gnu::always_inline]] Result<Escape> escape();

 private:
  [[gnu::always_inline]] Result<std::int32_t> read_operand(EscapeKind kind);  // likewise
  Result<std::int32_t> parameter();
  Result<std::int32_t> variable();
  Result<std::int32_t> char_constant();
  Result<std::int32_t> number();
  Result<Conversion> read_conversion();
  Result<std::int16_t> field_size();

  const char* p_;
  const char* end_;
};

inline Result<Escape> Scanner::escape() {
  ++p_;  // the '%'
  if (p_ == end_) return kLonePercent;
  const char code = *p_;
  const EscapeKind kind = kEscapeKinds[code];
  if (kind == EscapeKind::kConversion) {
    // The flags of a conversion start right after the '%'.
    const Result<Conversion> conversion = read_conversion();
    if (!conversion) return conversion.error();
    return Escape{kind, code, 0, conversion.value()};
  }
  ++p_;
  const Result<std::int32_t> operand = read_operand(kind);
  if (!operand) return operand.error();
  return Escape{kind, code, operand.value(), Conversion{}};
}

// The operand written after the escape's byte; 0 for the escapes without.
inline Result<std::int32_t> Scanner::read_operand(EscapeKind kind) {
  switch (kind) {
    case EscapeKind::kPushParam: return parameter();
    case EscapeKind::kSetVariable:
    case EscapeKind::kGetVariable: return variable();
    case EscapeKind::kCharConstant: return char_constant();
    case EscapeKind::kNumber: return number();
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
  return 0;
}

// %p1 to %p9: the parameter index 0 to 8.
Result<std::int32_t> Scanner::parameter() {
  if (p_ == end_ || *p_ < '1' || *p_ > '9') return kBadParameter;
  return *p_++ - '1';
}

// %Pa..%Pz and %ga..%gz name dynamic variables, %PA..%PZ and %gA..%gZ
// static ones: the slot 0 to 51.
Result<std::int32_t> Scanner::variable() {
  if (p_ == end_) return kBadVariable;
  const char name = *p_;
  if (!is_lower(name) && !is_upper(name)) return kBadVariable;
  ++p_;
  return is_lower(name) ? name - 'a' : 26 + (name - 'A');
}

// %'c': the byte and its closing quote. Any byte will do, a quote or a '%'
// included.
Result<std::int32_t> Scanner::char_constant() {
  if (end_ - p_ < 2 || p_[1] != '\'') return kUnterminatedChar;
  const std::int32_t value = static_cast<unsigned char>(p_[0]);
  p_ += 2;
  return value;
}

// %{nn}: the digits and the closing brace. Long constants wrap like the
// rest of the arithmetic rather than being rejected.
Result<std::int32_t> Scanner::number() {
  const char* const digits = p_;
  std::uint32_t number = 0;
  for (; p_ != end_ && is_digit(*p_); ++p_) {
    number = number * 10u + static_cast<std::uint32_t>(*p_ - '0');
  }
  if (p_ == digits || p_ == end_ || *p_ != '}') return kUnterminatedNumber;
  ++p_;
  return wrap(number);
}

Result<Conversion> Scanner::read_conversion() {
  Conversion conversion;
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
  const Result<std::int16_t> width = field_size();
  if (!width) return width.error();
  conversion.width = width.value();
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    const Result<std::int16_t> precision = field_size();
    if (!precision) return precision.error();
    conversion.precision = precision.value();
  }
  if (p_ == end_) return kUnterminatedConversion;
  const char specifier = *p_;
  if (specifier != 'd' && specifier != 'o' && specifier != 'x' && specifier != 'X' &&
      specifier != 's') {
    return kUnknownEscape;
  }
  conversion.specifier = specifier;
  ++p_;
  return conversion;
}

// A run of decimal digits, none meaning 0, as a field width or precision.
Result<std::int16_t> Scanner::field_size() {
  int value = 0;
  for (; p_ != end_ && is_digit(*p_); ++p_) {
    value = value * 10 + (*p_ - '0');
    if (value > kMaxFieldWidth) return kFieldTooLarge;
  }
  return static_cast<std::int16_t>(value);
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
Result<void> skip_branch(Scanner& scanner, BranchEnd until) {
  int nesting = 0;  // conditionals opened inside the skipped text
  while (!scanner.done()) {
    scanner.literal();
    if (scanner.done()) break;
    const Result<Escape> escape = scanner.escape();
    if (!escape) return escape.error();
    const EscapeKind kind = escape.value().kind;
    if (kind == EscapeKind::kIf) {
      ++nesting;
    } else if (kind == EscapeKind::kEndIf) {
      if (nesting == 0) return {};
      --nesting;
    } else if (kind == EscapeKind::kElse && nesting == 0 && until == BranchEnd::kElseOrEndIf) {
      return {};
    }
  }
  return {};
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

  void append(std::string_view bytes) {
    if (bytes.size() > kCapacity - used_) {
      flush();
      if (bytes.size() > kCapacity) {
        out_.append(bytes);
        return;
      }
    }
    // Byte by byte: the runs between escapes are a few bytes long.
    for (const char c : bytes) buffer_[used_++] = c;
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

  const std::size_t body =
      (sign != '\0' ? 1u : 0u) + (hex_prefix ? 2u : 0u) + zeros + digits.count;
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

  // Expands `text`; fails with the first error met from the left.
  Result<void> run(std::string_view text);

 private:
  Result<void> run_escape(const Escape& escape, Scanner& scanner);
  Result<void> write_value(const Escape& escape);
  Result<void> operate(const Escape& escape);
  Result<void> then_branch(Scanner& scanner);
  Result<void> set_variable(std::int32_t slot);
  void increment_once();

  Result<void> push(std::int32_t value) {
    if (depth_ == kStackDepth) return kStackOverflow;
    stack_[depth_++] = value;
    return {};
  }
  Result<std::int32_t> pop() {
    if (depth_ == 0) return kStackUnderflow;
    return stack_[--depth_];
  }

  TparmParams params_;
  ExpansionBuffer& out_;
  bool incremented_ = false;
  std::int32_t variables_[kVariableCount] = {};
  std::int32_t stack_[kStackDepth];  // the first depth_ values are in use
  std::size_t depth_ = 0;
};

Result<void> Evaluator::run(std::string_view text) {
  Scanner scanner(text);
  while (!scanner.done()) {
    // Bytes outside escapes, padding such as $<2> included.
    out_.append(scanner.literal());
    if (scanner.done()) break;
    const Result<Escape> escape = scanner.escape();
    if (!escape) return escape.error();
    if (auto ran = run_escape(escape.value(), scanner); !ran) return ran;
  }
  return {};
}

Result<void> Evaluator::run_escape(const Escape& escape, Scanner& scanner) {
  switch (escape.kind) {
    case EscapeKind::kPercent: out_.put('%'); return {};
    case EscapeKind::kChar:
    case EscapeKind::kDecimal:
    case EscapeKind::kConversion: return write_value(escape);
    case EscapeKind::kPushParam:
      return push(params_[static_cast<std::size_t>(escape.operand)]);
    case EscapeKind::kSetVariable: return set_variable(escape.operand);
    case EscapeKind::kGetVariable:
      return push(variables_[static_cast<std::size_t>(escape.operand)]);
    case EscapeKind::kCharConstant:
    case EscapeKind::kNumber: return push(escape.operand);
    case EscapeKind::kStrlen:
    case EscapeKind::kBinary:
    case EscapeKind::kUnary: return operate(escape);
    case EscapeKind::kIncrement: increment_once(); return {};
    case EscapeKind::kIf:
    case EscapeKind::kEndIf: return {};
    case EscapeKind::kThen: return then_branch(scanner);
    // Reached at the end of a branch taken: the rest of the chain goes.
    case EscapeKind::kElse: return skip_branch(scanner, BranchEnd::kEndIf);
  }
  return {};
}

// %c, %d and the conversions: pops the value and writes it.
Result<void> Evaluator::write_value(const Escape& escape) {
  const Result<std::int32_t> value = pop();
  if (!value) return value.error();
  if (escape.kind == EscapeKind::kChar) {
    put_char(value.value(), out_);
  } else if (escape.kind == EscapeKind::kDecimal) {
    put_decimal(value.value(), out_);
  } else if (escape.conversion.specifier == 's') {
    // A number is no string: the field is empty but keeps its width.
    out_.fill(static_cast<std::size_t>(escape.conversion.width), ' ');
  } else {
    put_integer(value.value(), escape.conversion, out_);
  }
  return {};
}

// %l and the operators: pops the operands and pushes the result.
Result<void> Evaluator::operate(const Escape& escape) {
  const Result<std::int32_t> y = pop();
  if (!y) return y.error();
  // Only numbers reach the stack, and a number has no length.
  if (escape.kind == EscapeKind::kStrlen) return push(0);
  if (escape.kind == EscapeKind::kUnary) {
    return push(escape.code == '!' ? (y.value() == 0) : ~y.value());
  }
  const Result<std::int32_t> x = pop();
  if (!x) return x.error();
  return push(apply_binary(escape.code, x.value(), y.value()));
}

// %t: a false condition passes over the branch, on to the %e or %; of
// this conditional.
Result<void> Evaluator::then_branch(Scanner& scanner) {
  const Result<std::int32_t> condition = pop();
  if (!condition) return condition.error();
  if (condition.value() != 0) return {};
  return skip_branch(scanner, BranchEnd::kElseOrEndIf);
}

Result<void> Evaluator::set_variable(std::int32_t slot) {
  const Result<std::int32_t> value = pop();
  if (!value) return value.error();
  variables_[static_cast<std::size_t>(slot)] = value.value();
  return {};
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
  const std::size_t original_size = out.size();
  ExpansionBuffer buffer(out);
  Evaluator evaluator(params, buffer);
  if (auto expanded = evaluator.run(capability); !expanded) {
    // The buffer may have spilled into `out` already.
    out.resize(original_size);
    return expanded;
  }
  buffer.flush();
  return {};
}

}  // namespace proctor
