#pragma once

/// The templates behind the assertion macros: comparisons, the
/// decomposition of an asserted expression into its operands, exception
/// checks, tolerances and scoped messages.

#include <type_traits>

#include "proctor/detail/describe.h"
#include "proctor/detail/failure.h"
#include "proctor/detail/warnings.h"

PROCTOR_DETAIL_OPERAND_WARNINGS_OFF

namespace proctor::detail {

// ---- comparisons ---------------------------------------------------------

// Two plain integers compare by value whatever their signedness; anything
// else with the operator as written.

/// Whether `left` < `right` by value, for two plain integers of any
/// signedness.
template <class L, class R>
constexpr bool integer_less(L left, R right) {
  if constexpr (std::is_signed_v<L> == std::is_signed_v<R>) {
    return left < right;
  } else if constexpr (std::is_signed_v<L>) {
    return left < 0 || static_cast<std::make_unsigned_t<L>>(left) < right;
  } else {
    return right >= 0 && left < static_cast<std::make_unsigned_t<R>>(right);
  }
}

template <class L, class R>
constexpr bool integer_equal(L left, R right) {
  if constexpr (std::is_signed_v<L> == std::is_signed_v<R>) {
    return left == right;
  } else if constexpr (std::is_signed_v<L>) {
    return left >= 0 && static_cast<std::make_unsigned_t<L>>(left) == right;
  } else {
    return right >= 0 && left == static_cast<std::make_unsigned_t<R>>(right);
  }
}

struct Equal {
  static constexpr const char* kSpelling = "==";
  template <class L, class R>
  static constexpr bool holds(const L& left, const R& right) {
    if constexpr (is_plain_integer_v<L> && is_plain_integer_v<R>) {
      return integer_equal(left, right);
    } else {
      return static_cast<bool>(left == right);
    }
  }
};

struct NotEqual {
  static constexpr const char* kSpelling = "!=";
  template <class L, class R>
  static constexpr bool holds(const L& left, const R& right) {
    if constexpr (is_plain_integer_v<L> && is_plain_integer_v<R>) {
      return !integer_equal(left, right);
    } else {
      return static_cast<bool>(left != right);
    }
  }
};

struct Less {
  static constexpr const char* kSpelling = "<";
  template <class L, class R>
  static constexpr bool holds(const L& left, const R& right) {
    if constexpr (is_plain_integer_v<L> && is_plain_integer_v<R>) {
      return integer_less(left, right);
    } else {
      return static_cast<bool>(left < right);
    }
  }
};

struct LessEqual {
  static constexpr const char* kSpelling = "<=";
  template <class L, class R>
  static constexpr bool holds(const L& left, const R& right) {
    if constexpr (is_plain_integer_v<L> && is_plain_integer_v<R>) {
      return !integer_less(right, left);
    } else {
      return static_cast<bool>(left <= right);
    }
  }
};

struct Greater {
  static constexpr const char* kSpelling = ">";
  template <class L, class R>
  static constexpr bool holds(const L& left, const R& right) {
    if constexpr (is_plain_integer_v<L> && is_plain_integer_v<R>) {
      return integer_less(right, left);
    } else {
      return static_cast<bool>(left > right);
    }
  }
};

struct GreaterEqual {
  static constexpr const char* kSpelling = ">=";
  template <class L, class R>
  static constexpr bool holds(const L& left, const R& right) {
    if constexpr (is_plain_integer_v<L> && is_plain_integer_v<R>) {
      return !integer_less(left, right);
    } else {
      return static_cast<bool>(left >= right);
    }
  }
};

/// How many characters of a value of type T may be read as its text: the
/// extent of a character array (which need not be terminated), no bound
/// for a character pointer, none at all for anything else.
template <class T>
inline constexpr std::size_t text_extent_v = 0;
template <class C>
requires(std::is_same_v<std::remove_cv_t<C>, char> ||
         std::is_same_v<std::remove_cv_t<C>, char8_t>) inline constexpr std::size_t
    text_extent_v<C*> = ~std::size_t{0};
template <class C, std::size_t N>
requires(std::is_same_v<std::remove_cv_t<C>, char> ||
         std::is_same_v<std::remove_cv_t<C>, char8_t>) inline constexpr std::size_t
    text_extent_v<C[N]> = N;

/// Appends to `shown` a note, when two character pointers compared equal
/// by address failed and yet hold the same text: they look equal in the
/// message, which says why they are not.
void note_equal_text(Text& shown, const void* left, std::size_t left_extent, const void* right,
                     std::size_t right_extent);

/// The right value as a failed comparison shows it.
template <class Operation, class L, class R>
Text shown_right(const L& left, const R& right) {
  Text shown = show(right);
  if constexpr (std::is_same_v<Operation, Equal> && text_extent_v<std::remove_cv_t<L>> != 0 &&
                text_extent_v<std::remove_cv_t<R>> != 0 &&
                (std::is_pointer_v<L> || std::is_pointer_v<R>)) {
    note_equal_text(shown, left, text_extent_v<std::remove_cv_t<L>>, right,
                    text_extent_v<std::remove_cv_t<R>>);
  }
  return shown;
}

/// PROCTOR_ASSERT_EQ and its kin: `left_text OP right_text`, both values
/// shown when it does not hold.
template <class Operation, class L, class R>
void check_comparison(const CheckSite& site, const L& left, const R& right, const char* left_text,
                      const char* right_text) {
  if (Operation::holds(left, right)) return;
  Text expression = left_text;
  expression += ' ';
  expression += Operation::kSpelling;
  expression += ' ';
  expression += right_text;
  fail_check(site, comparison_message(expression, show(left), shown_right<Operation>(left, right)));
}

// ---- decomposed expressions ------------------------------------------------
//
// PROCTOR_ASSERT(a == b) expands to `Decomposer{} <= a == b`, which binds as
// `(Decomposer{} <= a) == b`: `<=` takes the leftmost operand of the
// expression, whatever binds tighter than a relational operator (`a + 1`,
// `f(x)`, `*p`), and the operator that follows it hands over the right
// operand. Operators that bind looser than the relational ones end up
// applied to the captured operand or comparison; the ones whose meaning
// would change are refused at compile time.

/// A decomposed expression, evaluated: whether it holds and how to show it.
struct Evaluated {
  bool holds;
  bool comparison;
  Text left;
  Text right;  // the only value when not a comparison
};

/// What a refused operator yields, so that its static_assert is the only
/// error the compiler reports.
struct Refused {
  Evaluated evaluate() const { return {true, false, {}, {}}; }
};

template <class Operation, class L, class R>
class Comparison {
 public:
  Comparison(const L& left, const R& right) : left_(left), right_(right) {}

  Evaluated evaluate() const {
    if (Operation::holds(left_, right_)) return {true, true, {}, {}};
    return {false, true, show(left_), shown_right<Operation>(left_, right_)};
  }

  /// For a condition written `a < b ? c : d`, which binds as
  /// `(comparison) ? c : d`.
  explicit operator bool() const { return Operation::holds(left_, right_); }

  // A second comparison or a logical operator would take this comparison
  // as its left operand, which is not what the expression says.
  template <class U>
  friend Refused operator&&(const Comparison&, const U&) {
    static_assert(sizeof(U) == 0,
                  "&& and || at the top of an asserted expression need parentheses: "
                  "PROCTOR_ASSERT((a && b))");
    return {};
  }
  template <class U>
  friend Refused operator||(const Comparison&, const U&) {
    static_assert(sizeof(U) == 0,
                  "&& and || at the top of an asserted expression need parentheses: "
                  "PROCTOR_ASSERT((a || b))");
    return {};
  }
  template <class U>
  friend Refused operator==(const Comparison&, const U&) {
    static_assert(sizeof(U) == 0,
                  "a chained comparison needs parentheses: PROCTOR_ASSERT((a == b))");
    return {};
  }
  template <class U>
  friend Refused operator!=(const Comparison&, const U&) {
    static_assert(sizeof(U) == 0,
                  "a chained comparison needs parentheses: PROCTOR_ASSERT((a != b))");
    return {};
  }
  template <class U>
  friend Refused operator&(const Comparison&, const U&) {
    static_assert(sizeof(U) == 0, "a bitwise operator after a comparison needs parentheses");
    return {};
  }
  template <class U>
  friend Refused operator|(const Comparison&, const U&) {
    static_assert(sizeof(U) == 0, "a bitwise operator after a comparison needs parentheses");
    return {};
  }
  template <class U>
  friend Refused operator^(const Comparison&, const U&) {
    static_assert(sizeof(U) == 0, "a bitwise operator after a comparison needs parentheses");
    return {};
  }

 private:
  const L& left_;
  const R& right_;
};

/// The leftmost operand of an asserted expression.
template <class T>
class Operand {
 public:
  explicit Operand(const T& value) : value_(value) {}

  Evaluated evaluate() const {
    bool holds = false;
    if constexpr (std::is_same_v<T, bool>) {
      holds = value_;
    } else {
      holds = static_cast<bool>(value_);
    }
    if (holds) return {true, false, {}, {}};
    return {false, false, {}, show(value_)};
  }

  /// For a condition written `a ? b : c`, which binds as `(operand) ? b : c`.
  explicit operator bool() const { return static_cast<bool>(value_); }

  template <class R>
  friend Comparison<Equal, T, R> operator==(const Operand& left, const R& right) {
    return {left.value_, right};
  }
  template <class R>
  friend Comparison<NotEqual, T, R> operator!=(const Operand& left, const R& right) {
    return {left.value_, right};
  }
  template <class R>
  friend Comparison<Less, T, R> operator<(const Operand& left, const R& right) {
    return {left.value_, right};
  }
  template <class R>
  friend Comparison<LessEqual, T, R> operator<=(const Operand& left, const R& right) {
    return {left.value_, right};
  }
  template <class R>
  friend Comparison<Greater, T, R> operator>(const Operand& left, const R& right) {
    return {left.value_, right};
  }
  template <class R>
  friend Comparison<GreaterEqual, T, R> operator>=(const Operand& left, const R& right) {
    return {left.value_, right};
  }

  // Bitwise operators bind looser than comparisons but among themselves as
  // written, so `flags & kBit` and `a | b & c` keep their meaning; the
  // result is the operand that the check tests.
  template <class R>
  friend auto operator&(const Operand& left, const R& right) {
    return Held<decltype(left.value_ & right)>(left.value_ & right);
  }
  template <class R>
  friend auto operator|(const Operand& left, const R& right) {
    return Held<decltype(left.value_ | right)>(left.value_ | right);
  }
  template <class R>
  friend auto operator^(const Operand& left, const R& right) {
    return Held<decltype(left.value_ ^ right)>(left.value_ ^ right);
  }

  template <class U>
  friend Refused operator&&(const Operand&, const U&) {
    static_assert(sizeof(U) == 0,
                  "&& and || at the top of an asserted expression need parentheses: "
                  "PROCTOR_ASSERT((a && b))");
    return {};
  }
  template <class U>
  friend Refused operator||(const Operand&, const U&) {
    static_assert(sizeof(U) == 0,
                  "&& and || at the top of an asserted expression need parentheses: "
                  "PROCTOR_ASSERT((a || b))");
    return {};
  }

 private:
  template <class V>
  class Held;

  const T& value_;
};

/// The value of a bitwise operation on the leftmost operand, kept alive for
/// the rest of the expression.
template <class T>
template <class V>
class Operand<T>::Held : public Operand<V> {
 public:
  explicit Held(V value) : Operand<V>(stored_), stored_(static_cast<V&&>(value)) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  V stored_;
};

struct Decomposer {
  template <class T>
  friend Operand<T> operator<=(Decomposer, const T& value) {
    return Operand<T>(value);
  }
};

/// The check of PROCTOR_ASSERT(expression) and PROCTOR_EXPECT(expression).
template <class Expression>
void check_expression(const CheckSite& site, const char* text, const Expression& expression) {
  const Evaluated result = expression.evaluate();
  if (result.holds) return;
  if (result.comparison) {
    fail_check(site, comparison_message(text, result.left, result.right));
  } else {
    fail_check(site, value_message(text, result.right));
  }
}

/// An expression that is no decomposed operand: the value of `a ? b : c`.
template <class T>
void check_expression(const CheckSite& site, const char* text,
                      const T& value) requires(!requires { value.evaluate(); }) {
  check_expression(site, text, Operand<T>(value));
}

// ---- exceptions ------------------------------------------------------------

/// How a statement under an exception check ended.
enum class Thrown : unsigned char { kNothing, kMatching, kOther };

/// "{statement} throws {what}" failed: nothing or something else was thrown.
void fail_throws(const CheckSite& site, const char* statement, const Text& expected, Thrown outcome,
                 const Text& actual);

/// Whether the message of the exception being handled contains `text`;
/// sets `actual` to what was thrown when not.
bool current_exception_contains(Chars text, Text& actual);

// ---- tolerances ------------------------------------------------------------

template <class T>
using Floating = std::conditional_t<std::is_floating_point_v<T>, T, double>;

/// PROCTOR_ASSERT_NEAR: |left - right| <= tolerance, computed in the widest
/// floating-point type of the operands (double for integers).
template <class L, class R, class Tolerance>
void check_near(const CheckSite& site, const L& left, const R& right, const Tolerance& tolerance,
                const char* left_text, const char* right_text, const char* tolerance_text) {
  using Wide = std::common_type_t<Floating<L>, Floating<R>, Floating<Tolerance>>;
  const Wide a = static_cast<Wide>(left);
  const Wide b = static_cast<Wide>(right);
  const Wide limit = static_cast<Wide>(tolerance);
  const Wide difference = a < b ? b - a : a - b;
  // Equal values are near whatever the tolerance, infinities included.
  if (a == b || difference <= limit) return;
  Text expression = "|";
  expression += left_text;
  expression += " - ";
  expression += right_text;
  expression += "| <= ";
  expression += tolerance_text;
  Text message = comparison_message(expression, show(left), show(right));
  message += "\n   diff: ";
  message += show(difference);
  message += "\n    tol: ";
  message += show(tolerance);
  fail_check(site, message);
}

// ---- scoped messages -------------------------------------------------------

template <class T>
void append_info(Text& text, const T& part) {
  using U = std::decay_t<T>;
  if constexpr (is_plain_text_v<T>) {
    if constexpr (std::is_pointer_v<U>) {
      if (part == nullptr) {
        text += "nullptr";
        return;
      }
    }
    text.append(as_chars(part));
  } else if constexpr (std::is_same_v<U, char>) {
    text += part;
  } else {
    text += show(part);
  }
}

/// The message of PROCTOR_INFO(parts...): text as it is, other values as
/// assertions print them.
template <class... Parts>
Text join_info(const Parts&... parts) {
  Text text;
  (append_info(text, parts), ...);
  return text;
}

}  // namespace proctor::detail

PROCTOR_DETAIL_WARNINGS_POP
