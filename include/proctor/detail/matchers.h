#pragma once

/// The matchers behind PROCTOR_EXPECT_THAT and PROCTOR_ASSERT_THAT (see
/// proctor/matchers.h for the user's side). A matcher is a small value that
/// derives from MatcherTag and has
///
///     template <class T> bool matches(const T& value, Text* why) const;
///     void describe(Text& out, bool negated) const;
///
/// `matches` says whether `value` matches and may append to `why` what makes
/// it (not) match, in words that follow "value: ...": "which has 3 elements",
/// "whose element #1 doesn't match, which is 5 more than 2". `describe`
/// appends what a matching value is ("has 2 elements where ..."), or with
/// `negated` what a value that does not match is. Matchers are polymorphic:
/// the value's type is known only when one is applied. A plain value where a
/// matcher is expected means "equal to that value".

#include <cstddef>
#include <new>
#include <type_traits>

#include "proctor/detail/describe.h"
#include "proctor/detail/expression.h"
#include "proctor/detail/failure.h"
#include "proctor/detail/text.h"
#include "proctor/detail/warnings.h"

PROCTOR_DETAIL_OPERAND_WARNINGS_OFF

namespace proctor::detail {

// ---- the harness library's half -------------------------------------------

/// Whether `part` occurs in `text`.
bool text_contains(Chars text, Chars part) noexcept;
/// Whether the two texts are equal, ASCII letters compared without case.
bool text_equal_ignoring_case(Chars left, Chars right) noexcept;
/// Whether the POSIX extended regular expression `pattern` matches the
/// whole of `text` (`whole`) or some part of it. A pattern that does not
/// compile matches nothing and notes a matcher error (see below).
bool regex_matches(Chars pattern, Chars text, bool whole);

/// A matcher that cannot judge (a regular expression that does not compile)
/// notes why here; the check that applied it fails with that text whatever
/// the matchers around it (a Not, say) make of the answer. One per thread.
void note_matcher_error(const Text& why);
/// Takes the error noted since the last call: whether there was one.
bool take_matcher_error(Text& why);

/// The largest pairing of elements with matchers where a pair fits:
/// `fits[e * matchers + m]` says whether element e matches matcher m.
/// Fills `matcher_of` (one per element) with the matcher paired with each
/// element, or `matchers` for none; returns the number of pairs.
std::size_t pair_elements(const bool* fits, std::size_t elements, std::size_t matchers,
                          std::size_t* matcher_of);

/// The type named in the signature of signature_of<T>() below: "int".
Text type_name_in(const char* signature);

/// "{value} matches {matcher}" and the lines of a failed match.
Text match_failure_message(const char* value_spelling, const char* matcher_spelling,
                           const Text& value, const Text& expected, const Text& why);

template <class T>
const char* signature_of() {
  return __PRETTY_FUNCTION__;
}

// ---- what every matcher shares ---------------------------------------------

struct MatcherTag {};

template <class M>
inline constexpr bool is_matcher_v = std::is_base_of_v<MatcherTag, std::remove_cvref_t<M>>;

template <class Operation, class V>
class ComparisonMatcher;

/// What a matcher argument is stored as: a matcher as itself, a value as
/// the matcher "equal to" it (a literal as its pointer).
template <class T>
using Stored = std::decay_t<const T>;
template <class T>
using MatcherOf = std::conditional_t<is_matcher_v<T>, std::remove_cvref_t<T>,
                                     ComparisonMatcher<Equal, Stored<T>>>;

/// `m`, or the matcher "equal to m" when `m` is a plain value.
template <class T>
MatcherOf<T> as_matcher(const T& m) {
  return MatcherOf<T>(m);
}

template <class M>
Text description_of(const M& matcher, bool negated = false) {
  Text text;
  matcher.describe(text, negated);
  return text;
}

/// `m` itself when it is a matcher, else the matcher "equal to m": bound to
/// a const reference, a matcher is not copied.
template <class T>
decltype(auto) matcher_ref(const T& m) {
  if constexpr (is_matcher_v<T>) {
    return (m);
  } else {
    return MatcherOf<T>(m);
  }
}

/// Applies `matcher` to `value` with a fresh explanation in `why`.
template <class M, class T>
bool match_explained(const M& matcher, const T& value, Text& why) {
  why = Text();
  return matcher.matches(value, &why);
}

/// Appends ", {inner}" to `why` when there is an inner explanation.
inline void append_inner(Text* why, const Text& inner) {
  if (why == nullptr || inner.empty()) return;
  *why += ", ";
  *why += inner;
}

inline void append_count(Text& out, std::size_t n, const char* one, const char* many) {
  out += describe_unsigned(n);
  out += n == 1 ? one : many;
}

// ---- a small owning array -----------------------------------------------------

/// A fixed run of copies, for the expected elements of ElementsAreArray and
/// the sorted copy of WhenSorted; <vector> is more than a test file needs.
template <class T>
class Array {
 public:
  Array() noexcept : data_(nullptr), size_(0) {}
  template <class Iterator>
  Array(Iterator first, Iterator last) : data_(nullptr), size_(0) {
    std::size_t n = 0;
    for (Iterator it = first; it != last; ++it) ++n;
    if (n == 0) return;
    data_ = static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{alignof(T)}));
    try {
      for (; first != last; ++first) {
        ::new (static_cast<void*>(data_ + size_)) T(*first);
        ++size_;
      }
    } catch (...) {
      release();
      throw;
    }
  }
  Array(const Array& other) : Array(other.begin(), other.end()) {}
  Array& operator=(const Array&) = delete;
  ~Array() { release(); }

  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  std::size_t size() const noexcept { return size_; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }

 private:
  void release() noexcept {
    for (std::size_t i = size_; i != 0; --i) data_[i - 1].~T();
    if (data_ != nullptr) ::operator delete (data_, std::align_val_t{alignof(T)});
    data_ = nullptr;
    size_ = 0;
  }

  T* data_;
  std::size_t size_;
};

template <class T>
void swap_values(T& a, T& b) {
  T kept(static_cast<T&&>(a));
  a = static_cast<T&&>(b);
  b = static_cast<T&&>(kept);
}

/// Heap sort by operator<: no <algorithm>, and no quadratic worst case.
template <class T>
void sort_values(T* data, std::size_t n) {
  const auto sift_down = [data](std::size_t root, std::size_t end) {
    while (2 * root + 1 < end) {
      std::size_t child = 2 * root + 1;
      if (child + 1 < end && static_cast<bool>(data[child] < data[child + 1])) ++child;
      if (!static_cast<bool>(data[root] < data[child])) return;
      swap_values(data[root], data[child]);
      root = child;
    }
  };
  for (std::size_t start = n / 2; start != 0; --start) sift_down(start - 1, n);
  for (std::size_t end = n; end > 1; --end) {
    swap_values(data[0], data[end - 1]);
    sift_down(0, end - 1);
  }
}

// ---- ranges -----------------------------------------------------------------

template <class R>
std::size_t range_size(const R& range) {
  if constexpr (std::is_array_v<R>) {
    return std::extent_v<R>;
  } else if constexpr (requires { range.size(); }) {
    return static_cast<std::size_t>(range.size());
  } else {
    std::size_t n = 0;
    for (auto it = range.begin(); it != range.end(); ++it) ++n;
    return n;
  }
}

template <class R>
using ElementOf = std::remove_cvref_t<decltype(*range_begin(*static_cast<const R*>(nullptr)))>;

/// A run of matchers known at compile time (ElementsAre(m...)): `each`
/// calls f(index, matcher) in order until f returns false.
template <class... Ms>
struct MatcherList;

template <>
struct MatcherList<> {
  static constexpr std::size_t size() { return 0; }
  template <class F>
  bool each(F&, std::size_t = 0) const {
    return true;
  }
};

template <class M, class... Ms>
struct MatcherList<M, Ms...> {
  template <class A, class... As>
  explicit MatcherList(const A& first, const As&... rest) : head(first), tail(rest...) {}
  static constexpr std::size_t size() { return 1 + sizeof...(Ms); }
  template <class F>
  bool each(F& f, std::size_t index = 0) const {
    if (!f(index, head)) return false;
    return tail.each(f, index + 1);
  }
  M head;
  MatcherList<Ms...> tail;
};

/// A run of matchers or values known at run time (ElementsAreArray).
template <class E>
struct MatcherArray {
  std::size_t size() const { return items.size(); }
  template <class F>
  bool each(F& f) const {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!f(i, matcher_ref(items[i]))) return false;
    }
    return true;
  }
  Array<E> items;
};

/// Describes matcher `index` of `list` into `out`.
template <class List>
void describe_nth(const List& list, std::size_t index, Text& out, bool negated) {
  auto find = [&](std::size_t i, const auto& m) {
    if (i != index) return true;
    m.describe(out, negated);
    return false;
  };
  list.each(find);
}

// ---- anything ---------------------------------------------------------------

struct AnythingMatcher : MatcherTag {
  template <class T>
  bool matches(const T&, Text*) const {
    return true;
  }
  void describe(Text& out, bool negated) const { out += negated ? "never matches" : "is anything"; }
};

// ---- comparisons ------------------------------------------------------------

template <class T>
bool is_null_text(const T& text) {
  if constexpr (std::is_pointer_v<std::decay_t<T>>) {
    return text == nullptr;
  } else {
    return false;
  }
}

/// Equality as Eq and Ne see it: text by its characters when either side
/// is a character pointer (a null pointer equal only to another), the
/// rest as PROCTOR_EXPECT_EQ compares.
template <class V, class E>
bool values_equal(const V& value, const E& expected) {
  if constexpr ((is_char_pointer_v<std::decay_t<V>> ||
                 is_char_pointer_v<std::decay_t<E>>)&&is_plain_text_v<V> &&
                is_plain_text_v<E>) {
    const bool value_null = is_null_text(value);
    const bool expected_null = is_null_text(expected);
    if (value_null || expected_null) return value_null && expected_null;
    const Chars a = as_chars(value);
    const Chars b = as_chars(expected);
    return a.size == b.size && __builtin_memcmp(a.data, b.data, a.size) == 0;
  } else {
    return Equal::holds(value, expected);
  }
}

template <class T>
inline constexpr bool is_number_v =
    std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !is_character_v<T>;

/// "which is 5 more than 2": how far a number is from the expected one.
template <class V, class E>
void explain_difference(Text* why, const V& value, const E& expected) {
  if constexpr (is_plain_integer_v<V> && is_plain_integer_v<E>) {
    const bool less = integer_less(value, expected);
    const auto a = static_cast<unsigned long long>(value);
    const auto b = static_cast<unsigned long long>(expected);
    const unsigned long long distance = less ? b - a : a - b;
    if (distance == 0) return;  // past the range of the widest integer
    *why += "which is ";
    *why += describe_unsigned(distance);
    *why += less ? " less than " : " more than ";
    *why += show(expected);
  } else if constexpr (is_number_v<V> && is_number_v<E>) {
    using Wide = std::common_type_t<Floating<V>, Floating<E>>;
    const Wide a = static_cast<Wide>(value);
    const Wide b = static_cast<Wide>(expected);
    if (!(a < b) && !(b < a)) return;  // NaN
    *why += "which is ";
    *why += show(a < b ? b - a : a - b);
    *why += a < b ? " less than " : " more than ";
    *why += show(expected);
  }
}

/// Eq, Ne, Lt, Le, Gt, Ge.
template <class Operation, class V>
class ComparisonMatcher : public MatcherTag {
 public:
  explicit ComparisonMatcher(const V& expected) : expected_(expected) {}

  template <class T>
  bool matches(const T& value, Text* why) const {
    bool holds = false;
    if constexpr (std::is_same_v<Operation, Equal>) {
      holds = values_equal(value, expected_);
      if (!holds && why != nullptr) explain_difference(why, value, expected_);
    } else if constexpr (std::is_same_v<Operation, NotEqual>) {
      holds = !values_equal(value, expected_);
    } else {
      holds = Operation::holds(value, expected_);
    }
    return holds;
  }

  void describe(Text& out, bool negated) const {
    bool positive = !negated;
    if constexpr (std::is_same_v<Operation, Equal> || std::is_same_v<Operation, NotEqual>) {
      if (std::is_same_v<Operation, NotEqual>) positive = !positive;
      out += positive ? "is equal to " : "isn't equal to ";
    } else {
      out += positive ? "is " : "isn't ";
      out += Operation::kSpelling;
      out += ' ';
    }
    out += show(expected_);
  }

 private:
  V expected_;
};

// ---- null, true, false ------------------------------------------------------

struct IsNullMatcher : MatcherTag {
  explicit IsNullMatcher(bool null) : null_(null) {}
  template <class T>
  bool matches(const T& value, Text*) const {
    return (value == nullptr) == null_;
  }
  void describe(Text& out, bool negated) const {
    out += null_ != negated ? "is NULL" : "isn't NULL";
  }

 private:
  bool null_;
};

struct IsTrueMatcher : MatcherTag {
  explicit IsTrueMatcher(bool truth) : truth_(truth) {}
  template <class T>
  bool matches(const T& value, Text*) const {
    return static_cast<bool>(value) == truth_;
  }
  void describe(Text& out, bool negated) const {
    out += truth_ != negated ? "is true" : "is false";
  }

 private:
  bool truth_;
};

// ---- text -------------------------------------------------------------------

enum class TextTest : unsigned char {
  kEqual,
  kNotEqual,
  kCaseEqual,
  kCaseNotEqual,
  kSubstring,
  kPrefix,
  kSuffix,
  kContainsRegex,
  kMatchesRegex,
};

/// The string matchers: StrEq ... MatchesRegex. The value is a
/// `const char*` (null matches only StrNe and StrCaseNe and is never read),
/// a character array, a string or a string view.
class TextMatcher : public MatcherTag {
 public:
  TextMatcher(TextTest test, Chars expected) : test_(test), expected_(expected) {}

  template <class T>
  bool matches(const T& value, Text* why) const {
    static_assert(is_plain_text_v<T>,
                  "a string matcher applies to a const char*, a std::string or a string view");
    if (is_null_text(value)) {
      if (why != nullptr) *why += "which is a null pointer";
      return test_ == TextTest::kNotEqual || test_ == TextTest::kCaseNotEqual;
    }
    return matches_chars(as_chars(value));
  }

  bool matches_chars(Chars text) const {
    const Chars e = expected_.chars();
    switch (test_) {
      case TextTest::kEqual:
      case TextTest::kNotEqual:
        return (text.size == e.size && __builtin_memcmp(text.data, e.data, e.size) == 0) ==
               (test_ == TextTest::kEqual);
      case TextTest::kCaseEqual:
      case TextTest::kCaseNotEqual:
        return text_equal_ignoring_case(text, e) == (test_ == TextTest::kCaseEqual);
      case TextTest::kSubstring: return text_contains(text, e);
      case TextTest::kPrefix:
        return text.size >= e.size && __builtin_memcmp(text.data, e.data, e.size) == 0;
      case TextTest::kSuffix:
        return text.size >= e.size &&
               __builtin_memcmp(text.data + (text.size - e.size), e.data, e.size) == 0;
      case TextTest::kContainsRegex: return regex_matches(e, text, false);
      case TextTest::kMatchesRegex: return regex_matches(e, text, true);
    }
    return false;
  }

  void describe(Text& out, bool negated) const {
    const char* positive = "";
    const char* negative = "";
    switch (test_) {
      case TextTest::kEqual:
      case TextTest::kNotEqual:
        positive = "is equal to ";
        negative = "isn't equal to ";
        break;
      case TextTest::kCaseEqual:
      case TextTest::kCaseNotEqual:
        positive = "is equal to (ignoring case) ";
        negative = "isn't equal to (ignoring case) ";
        break;
      case TextTest::kSubstring:
        positive = "has substring ";
        negative = "has no substring ";
        break;
      case TextTest::kPrefix:
        positive = "starts with ";
        negative = "doesn't start with ";
        break;
      case TextTest::kSuffix:
        positive = "ends with ";
        negative = "doesn't end with ";
        break;
      case TextTest::kContainsRegex:
        positive = "contains regular expression ";
        negative = "doesn't contain regular expression ";
        break;
      case TextTest::kMatchesRegex:
        positive = "matches regular expression ";
        negative = "doesn't match regular expression ";
        break;
    }
    const bool inverted = test_ == TextTest::kNotEqual || test_ == TextTest::kCaseNotEqual;
    out += negated != inverted ? negative : positive;
    out += describe_string(expected_.chars());
  }

 private:
  TextTest test_;
  Text expected_;
};

// ---- floating point ---------------------------------------------------------

template <class F>
using FloatBits = std::conditional_t<sizeof(F) == 4, unsigned int, unsigned long long>;

/// Whether `a` and `b` are at most 4 units in the last place apart: NaN
/// equals nothing, +0 equals -0, an infinity only itself.
template <class F>
bool within_four_ulps(F a, F b) {
  static_assert(sizeof(F) == sizeof(FloatBits<F>));
  if (__builtin_isnan(a) || __builtin_isnan(b)) return false;
  if (a == b) return true;
  if (__builtin_isinf(a) || __builtin_isinf(b)) return false;
  using Bits = FloatBits<F>;
  constexpr Bits kSign = Bits{1} << (sizeof(Bits) * 8 - 1);
  const auto biased = [](F x) {
    Bits bits = 0;
    __builtin_memcpy(&bits, &x, sizeof bits);
    // Sign and magnitude onto one ordered scale: negatives below kSign.
    return (bits & kSign) != 0 ? static_cast<Bits>(~bits + 1) : static_cast<Bits>(bits | kSign);
  };
  const Bits x = biased(a);
  const Bits y = biased(b);
  return (x > y ? x - y : y - x) <= 4;
}

/// FloatEq, DoubleEq (4 ULPs), FloatNear, DoubleNear (an absolute error),
/// and their NaN-sensitive forms.
template <class F>
class FloatingMatcher : public MatcherTag {
 public:
  FloatingMatcher(F expected, bool nan_equal, bool near, F max_error)
      : expected_(expected), nan_equal_(nan_equal), near_(near), max_error_(max_error) {}

  template <class T>
  bool matches(const T& value, Text* why) const {
    static_assert(std::is_arithmetic_v<T>, "a floating-point matcher applies to a number");
    const F actual = static_cast<F>(value);
    if (__builtin_isnan(actual) || __builtin_isnan(expected_)) {
      return nan_equal_ && __builtin_isnan(actual) && __builtin_isnan(expected_);
    }
    if (near_) {
      if (actual == expected_) return true;
      const F difference = actual < expected_ ? expected_ - actual : actual - expected_;
      if (difference <= max_error_) return true;
    } else if (within_four_ulps(actual, expected_)) {
      return true;
    }
    if (why != nullptr && !__builtin_isinf(actual) && !__builtin_isinf(expected_)) {
      *why += "which is ";
      *why += show(actual < expected_ ? expected_ - actual : actual - expected_);
      *why += " from ";
      *why += show(expected_);
    }
    return false;
  }

  void describe(Text& out, bool negated) const {
    if (__builtin_isnan(expected_)) {
      out += nan_equal_ != negated ? "is NaN" : "isn't NaN";
      return;
    }
    out += negated ? "isn't approximately " : "is approximately ";
    out += show(expected_);
    if (near_) {
      out += negated ? " (absolute error > " : " (absolute error <= ";
      out += show(max_error_);
      out += ')';
    }
  }

 private:
  F expected_;
  bool nan_equal_;
  bool near_;
  F max_error_;
};

// ---- containers -------------------------------------------------------------

inline void explain_size(Text* why, std::size_t size) {
  if (why == nullptr) return;
  *why += "which has ";
  append_count(*why, size, " element", " elements");
}

/// ElementsAre, ElementsAreArray: element i matches matcher i.
template <class List>
class ElementsMatcher : public MatcherTag {
 public:
  explicit ElementsMatcher(List list) : list_(static_cast<List&&>(list)) {}

  template <class R>
  bool matches(const R& range, Text* why) const {
    const std::size_t size = range_size(range);
    if (size != list_.size()) {
      explain_size(why, size);
      return false;
    }
    auto it = range_begin(range);
    bool all = true;
    auto check = [&](std::size_t i, const auto& m) {
      Text inner;
      const bool ok = match_explained(m, *it, inner);
      ++it;
      if (ok) return true;
      all = false;
      if (why != nullptr) {
        *why += "whose element #";
        *why += describe_unsigned(i);
        *why += " doesn't match";
        append_inner(why, inner);
      }
      return false;
    };
    list_.each(check);
    return all;
  }

  void describe(Text& out, bool negated) const {
    const std::size_t n = list_.size();
    if (n == 0) {
      out += negated ? "isn't empty" : "is empty";
      return;
    }
    if (negated) {
      out += "doesn't have ";
      append_count(out, n, " element", " elements");
    } else {
      out += "has ";
      append_count(out, n, " element", " elements");
      out += n == 1 ? " that " : " where ";
    }
    auto each = [&](std::size_t i, const auto& m) {
      if (negated) {
        out += ", or element #";
      } else if (i != 0) {
        out += ", element #";
      } else if (n != 1) {
        out += "element #";
      }
      if (negated || n != 1) {
        out += describe_unsigned(i);
        out += ' ';
      }
      m.describe(out, negated);
      return true;
    };
    list_.each(each);
  }

 private:
  List list_;
};

/// UnorderedElementsAre, UnorderedElementsAreArray: some pairing of the
/// elements with the matchers, one to one, where each pair matches. Found
/// as a maximum bipartite matching, so that an element that matches several
/// matchers does not take the one that another element needed.
template <class List>
class UnorderedMatcher : public MatcherTag {
 public:
  explicit UnorderedMatcher(List list) : list_(static_cast<List&&>(list)) {}

  template <class R>
  bool matches(const R& range, Text* why) const {
    const std::size_t size = range_size(range);
    const std::size_t n = list_.size();
    if (size != n) {
      explain_size(why, size);
      return false;
    }
    if (n == 0) return true;
    Array<bool> fits_storage = filled(n * n);
    bool* fits = fits_storage.begin();
    std::size_t e = 0;
    for (const auto& element : range) {
      auto fill = [&](std::size_t m, const auto& matcher) {
        fits[e * n + m] = matcher.matches(element, nullptr);
        return true;
      };
      list_.each(fill);
      ++e;
    }
    Array<std::size_t> matcher_of = filled_sizes(n);
    const std::size_t pairs = pair_elements(fits, n, n, matcher_of.begin());
    if (pairs == n) return true;
    if (why != nullptr) explain(*why, range, fits, matcher_of, pairs);
    return false;
  }

  void describe(Text& out, bool negated) const {
    const std::size_t n = list_.size();
    if (n == 0) {
      out += negated ? "isn't empty" : "is empty";
      return;
    }
    out += negated ? "doesn't have " : "has ";
    append_count(out, n, " element", " elements");
    out += negated ? ", or there exists no permutation of elements such that: "
                   : " and there exists some permutation of elements such that: ";
    auto each = [&](std::size_t i, const auto& m) {
      if (i != 0) out += ", and ";
      out += "element #";
      out += describe_unsigned(i);
      out += ' ';
      m.describe(out, false);
      return true;
    };
    list_.each(each);
  }

 private:
  static Array<bool> filled(std::size_t n) {
    struct Falses {
      std::size_t left;
      bool operator!=(const Falses& other) const { return left != other.left; }
      void operator++() { --left; }
      bool operator*() const { return false; }
    };
    return Array<bool>(Falses{n}, Falses{0});
  }
  static Array<std::size_t> filled_sizes(std::size_t n) {
    struct Zeros {
      std::size_t left;
      bool operator!=(const Zeros& other) const { return left != other.left; }
      void operator++() { --left; }
      std::size_t operator*() const { return 0; }
    };
    return Array<std::size_t>(Zeros{n}, Zeros{0});
  }

  template <class R>
  void explain(Text& why, const R& range, const bool* fits, const Array<std::size_t>& matcher_of,
               std::size_t pairs) const {
    const std::size_t n = list_.size();
    Text lonely_matchers;
    for (std::size_t m = 0; m < n; ++m) {
      bool any = false;
      for (std::size_t e = 0; e < n; ++e) any = any || fits[e * n + m];
      if (any) continue;
      lonely_matchers += lonely_matchers.empty() ? "matcher #" : ", matcher #";
      lonely_matchers += describe_unsigned(m);
      lonely_matchers += ": ";
      describe_nth(list_, m, lonely_matchers, false);
    }
    Text lonely_elements;
    std::size_t e = 0;
    for (const auto& element : range) {
      bool any = false;
      for (std::size_t m = 0; m < n; ++m) any = any || fits[e * n + m];
      if (!any) {
        lonely_elements += lonely_elements.empty() ? "element #" : ", element #";
        lonely_elements += describe_unsigned(e);
        lonely_elements += ": ";
        lonely_elements += show(element);
      }
      ++e;
    }
    if (!lonely_matchers.empty()) {
      why += "where the following matchers don't match any elements: ";
      why += lonely_matchers;
    }
    if (!lonely_elements.empty()) {
      why += lonely_matchers.empty() ? "where" : ", and where";
      why += " the following elements don't match any matchers: ";
      why += lonely_elements;
    }
    if (!lonely_matchers.empty() || !lonely_elements.empty()) return;
    why +=
        "where no permutation of the elements can satisfy all matchers, and the closest match "
        "is ";
    why += describe_unsigned(pairs);
    why += " of ";
    append_count(why, n, " matcher", " matchers");
    why += " with the pairings: ";
    bool first = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (matcher_of[i] == n) continue;
      why += first ? "element #" : ", element #";
      first = false;
      why += describe_unsigned(i);
      why += " and matcher #";
      why += describe_unsigned(matcher_of[i]);
    }
  }

  List list_;
};

/// Contains(m), and Each(m) with `every`.
template <class M>
class SomeElementMatcher : public MatcherTag {
 public:
  SomeElementMatcher(const M& matcher, bool every) : matcher_(matcher), every_(every) {}

  template <class R>
  bool matches(const R& range, Text* why) const {
    std::size_t i = 0;
    for (const auto& element : range) {
      Text inner;
      const bool ok = match_explained(matcher_, element, inner);
      if (ok != every_) {
        // Contains: this one matches; Each: this one does not.
        if (why != nullptr) {
          *why += "whose element #";
          *why += describe_unsigned(i);
          *why += ok ? " matches" : " doesn't match";
          append_inner(why, inner);
        }
        return !every_;
      }
      ++i;
    }
    if (!every_ && why != nullptr) {
      *why += "which has no element that ";
      matcher_.describe(*why, false);
    }
    return every_;
  }

  void describe(Text& out, bool negated) const {
    if (every_) {
      out += negated ? "contains some element that " : "only contains elements that ";
    } else {
      out += negated ? "doesn't contain any element that " : "contains at least one element that ";
    }
    matcher_.describe(out, every_ ? negated : false);
  }

 private:
  M matcher_;
  bool every_;
};

struct IsEmptyMatcher : MatcherTag {
  template <class R>
  bool matches(const R& range, Text* why) const {
    const std::size_t size = range_size(range);
    if (size != 0 && why != nullptr) {
      *why += "whose size is ";
      *why += describe_unsigned(size);
    }
    return size == 0;
  }
  void describe(Text& out, bool negated) const { out += negated ? "isn't empty" : "is empty"; }
};

template <class M>
class SizeIsMatcher : public MatcherTag {
 public:
  explicit SizeIsMatcher(const M& matcher) : matcher_(matcher) {}

  template <class R>
  bool matches(const R& range, Text* why) const {
    const std::size_t size = range_size(range);
    Text inner;
    const bool ok = match_explained(matcher_, size, inner);
    if (why != nullptr) {
      *why += "whose size ";
      *why += describe_unsigned(size);
      *why += ok ? " matches" : " doesn't match";
      append_inner(why, inner);
    }
    return ok;
  }

  void describe(Text& out, bool negated) const {
    out += "has a size that ";
    matcher_.describe(out, negated);
  }

 private:
  M matcher_;
};

template <class M>
class WhenSortedMatcher : public MatcherTag {
 public:
  explicit WhenSortedMatcher(const M& matcher) : matcher_(matcher) {}

  template <class R>
  bool matches(const R& range, Text* why) const {
    Array<ElementOf<R>> sorted(range_begin(range), range_end(range));
    sort_values(sorted.begin(), sorted.size());
    Text inner;
    const bool ok = match_explained(matcher_, sorted, inner);
    if (why != nullptr) {
      *why += "which is ";
      *why += show(sorted);
      *why += " when sorted";
      append_inner(why, inner);
    }
    return ok;
  }

  void describe(Text& out, bool negated) const {
    out += "(when sorted) ";
    matcher_.describe(out, negated);
  }

 private:
  M matcher_;
};

// ---- parts of a value -------------------------------------------------------

template <class First, class Second>
class PairMatcher : public MatcherTag {
 public:
  PairMatcher(const First& first, const Second& second) : first_(first), second_(second) {}

  template <class T>
  bool matches(const T& value, Text* why) const {
    Text inner;
    if (!match_explained(first_, value.first, inner)) {
      if (why != nullptr) *why += "whose first field doesn't match";
      append_inner(why, inner);
      return false;
    }
    if (!match_explained(second_, value.second, inner)) {
      if (why != nullptr) *why += "whose second field doesn't match";
      append_inner(why, inner);
      return false;
    }
    return true;
  }

  void describe(Text& out, bool negated) const {
    out += "has a first field that ";
    first_.describe(out, negated);
    out += negated ? ", or has a second field that " : ", and has a second field that ";
    second_.describe(out, negated);
  }

 private:
  First first_;
  Second second_;
};

template <class M>
class KeyMatcher : public MatcherTag {
 public:
  explicit KeyMatcher(const M& matcher) : matcher_(matcher) {}

  template <class T>
  bool matches(const T& value, Text* why) const {
    Text inner;
    const bool ok = match_explained(matcher_, value.first, inner);
    if (!ok && why != nullptr) *why += "whose key doesn't match";
    if (!ok) append_inner(why, inner);
    return ok;
  }

  void describe(Text& out, bool negated) const {
    out += negated ? "doesn't have a key that " : "has a key that ";
    matcher_.describe(out, false);
  }

 private:
  M matcher_;
};

/// FieldsAre(m...): field i of an aggregate, pair or tuple (whatever a
/// structured binding of that many names takes apart) matches m_i.
template <class... Ms>
class FieldsMatcher : public MatcherTag {
 public:
  template <class... As>
  explicit FieldsMatcher(const As&... matchers) : list_(matchers...) {}

  template <class T>
  bool matches(const T& value, Text* why) const {
    constexpr std::size_t n = sizeof...(Ms);
    static_assert(n >= 1 && n <= 8, "FieldsAre takes 1 to 8 matchers");
    if constexpr (n == 1) {
      const auto& [f0] = value;
      return match_fields(why, f0);
    } else if constexpr (n == 2) {
      const auto& [f0, f1] = value;
      return match_fields(why, f0, f1);
    } else if constexpr (n == 3) {
      const auto& [f0, f1, f2] = value;
      return match_fields(why, f0, f1, f2);
    } else if constexpr (n == 4) {
      const auto& [f0, f1, f2, f3] = value;
      return match_fields(why, f0, f1, f2, f3);
    } else if constexpr (n == 5) {
      const auto& [f0, f1, f2, f3, f4] = value;
      return match_fields(why, f0, f1, f2, f3, f4);
    } else if constexpr (n == 6) {
      const auto& [f0, f1, f2, f3, f4, f5] = value;
      return match_fields(why, f0, f1, f2, f3, f4, f5);
    } else if constexpr (n == 7) {
      const auto& [f0, f1, f2, f3, f4, f5, f6] = value;
      return match_fields(why, f0, f1, f2, f3, f4, f5, f6);
    } else {
      const auto& [f0, f1, f2, f3, f4, f5, f6, f7] = value;
      return match_fields(why, f0, f1, f2, f3, f4, f5, f6, f7);
    }
  }

  void describe(Text& out, bool negated) const {
    auto each = [&](std::size_t i, const auto& m) {
      if (i != 0) out += negated ? ", or " : ", and ";
      out += "has field #";
      out += describe_unsigned(i);
      out += " that ";
      m.describe(out, negated);
      return true;
    };
    list_.each(each);
  }

 private:
  template <class... Fields>
  bool match_fields(Text* why, const Fields&... fields) const {
    bool all = true;
    auto visit_field = [&](std::size_t i, const auto& m, const auto& field) {
      if (!all) return;
      Text inner;
      if (match_explained(m, field, inner)) return;
      all = false;
      if (why != nullptr) {
        *why += "whose field #";
        *why += describe_unsigned(i);
        *why += " doesn't match";
        append_inner(why, inner);
      }
    };
    apply_each(visit_field, list_, 0, fields...);
    return all;
  }

  template <class F, class List, class Field, class... Rest>
  static void apply_each(F& f, const List& list, std::size_t i, const Field& field,
                         const Rest&... rest) {
    f(i, list.head, field);
    if constexpr (sizeof...(Rest) != 0) apply_each(f, list.tail, i + 1, rest...);
  }

  MatcherList<Ms...> list_;
};

/// Field(&Class::field, m), Property(&Class::getter, m), ResultOf(f, m):
/// something computed from the value (or the object a pointer value points
/// to) matches m.
template <class Get, class M>
class ProjectionMatcher : public MatcherTag {
 public:
  /// `kind`: "field", "property" or null for a callable; `name`: what the
  /// user called it, or null.
  ProjectionMatcher(const char* kind, const char* name, Get get, const M& matcher)
      : kind_(kind), name_(name), get_(get), matcher_(matcher) {}

  template <class T>
  bool matches(const T& value, Text* why) const {
    if constexpr (std::is_pointer_v<T> && kind_is_member) {
      if (value == nullptr) {
        if (why != nullptr) *why += "which is a null pointer";
        return false;
      }
      return matches_object(*value, why);
    } else {
      return matches_object(value, why);
    }
  }

  void describe(Text& out, bool negated) const {
    if (kind_ == nullptr && name_ == nullptr) {
      out += "is mapped by the given callable to a value that ";
    } else {
      if (kind_ != nullptr) out += "is an object ";
      out += "whose ";
      append_what(out);
      out += ' ';
    }
    matcher_.describe(out, negated);
  }

 private:
  static constexpr bool kind_is_member = std::is_member_pointer_v<Get>;

  void append_what(Text& out) const {
    if (kind_ == nullptr) {
      out += name_;
    } else if (name_ != nullptr) {
      out += kind_;
      out += " `";
      out += name_;
      out += '`';
    } else {
      out += "given ";
      out += kind_;
    }
  }

  template <class T>
  bool matches_object(const T& object, Text* why) const {
    const auto& part = project(object);
    Text inner;
    const bool ok = match_explained(matcher_, part, inner);
    if (why != nullptr) {
      if (kind_ == nullptr && name_ == nullptr) {
        *why += "which is mapped by the given callable to ";
      } else {
        *why += "whose ";
        append_what(*why);
        *why += " is ";
      }
      *why += show(part);
      append_inner(why, inner);
    }
    return ok;
  }

  template <class T>
  decltype(auto) project(const T& object) const {
    if constexpr (std::is_member_object_pointer_v<Get>) {
      return (object.*get_);
    } else if constexpr (std::is_member_function_pointer_v<Get>) {
      return (object.*get_)();
    } else {
      return get_(object);
    }
  }

  const char* kind_;
  const char* name_;
  Get get_;
  M matcher_;
};

template <class M>
class PointeeMatcher : public MatcherTag {
 public:
  explicit PointeeMatcher(const M& matcher) : matcher_(matcher) {}

  template <class P>
  bool matches(const P& pointer, Text* why) const {
    if (!static_cast<bool>(pointer)) {
      if (why != nullptr) *why += "which is a null pointer";
      return false;
    }
    Text inner;
    const bool ok = match_explained(matcher_, *pointer, inner);
    if (why != nullptr) {
      *why += "which points to ";
      *why += show(*pointer);
      append_inner(why, inner);
    }
    return ok;
  }

  void describe(Text& out, bool negated) const {
    out += negated ? "does not point to a value that " : "points to a value that ";
    matcher_.describe(out, false);
  }

 private:
  M matcher_;
};

template <class M>
class OptionalMatcher : public MatcherTag {
 public:
  explicit OptionalMatcher(const M& matcher) : matcher_(matcher) {}

  template <class O>
  bool matches(const O& optional, Text* why) const {
    if (!static_cast<bool>(optional)) {
      if (why != nullptr) *why += "which is not engaged";
      return false;
    }
    Text inner;
    const bool ok = match_explained(matcher_, *optional, inner);
    if (why != nullptr) {
      *why += "whose value ";
      *why += show(*optional);
      *why += ok ? " matches" : " doesn't match";
      append_inner(why, inner);
    }
    return ok;
  }

  void describe(Text& out, bool negated) const {
    out += "value ";
    matcher_.describe(out, negated);
  }

 private:
  M matcher_;
};

template <class T, class M>
class VariantMatcher : public MatcherTag {
 public:
  explicit VariantMatcher(const M& matcher) : matcher_(matcher) {}

  template <class V>
  bool matches(const V& variant, Text* why) const {
    const T* held = get_if<T>(&variant);
    if (held == nullptr) {
      if (why != nullptr) {
        *why += "whose value is not of type ";
        *why += describe_string(type_name_in(signature_of<T>()).chars());
      }
      return false;
    }
    Text inner;
    const bool ok = match_explained(matcher_, *held, inner);
    if (why != nullptr) {
      *why += "whose value ";
      *why += show(*held);
      *why += ok ? " matches" : " doesn't match";
      append_inner(why, inner);
    }
    return ok;
  }

  void describe(Text& out, bool negated) const {
    out += "is a variant<> with value of type ";
    if (negated) out += "other than ";
    out += describe_string(type_name_in(signature_of<T>()).chars());
    out += negated ? " or the value " : " and the value ";
    matcher_.describe(out, negated);
  }

 private:
  M matcher_;
};

// ---- combinations -----------------------------------------------------------

/// AllOf (`all`) and AnyOf.
template <class... Ms>
class CombinedMatcher : public MatcherTag {
 public:
  template <class... As>
  explicit CombinedMatcher(bool all, const As&... matchers) : all_(all), list_(matchers...) {}

  template <class T>
  bool matches(const T& value, Text* why) const {
    // AllOf fails at the first matcher that fails and names that one;
    // AnyOf passes at the first that passes. Otherwise every explanation.
    bool decided = false;
    Text reasons;
    auto each = [&](std::size_t, const auto& m) {
      Text inner;
      const bool ok = match_explained(m, value, inner);
      if (ok != all_) {
        // The one that decided, named when there is more than one.
        decided = true;
        reasons = Text();
        if (sizeof...(Ms) > 1) {
          reasons += ok ? "which matches (" : "which doesn't match (";
          m.describe(reasons, false);
          reasons += ')';
          append_inner(&reasons, inner);
        } else {
          reasons = static_cast<Text&&>(inner);
        }
        return false;
      }
      if (!inner.empty()) {
        if (!reasons.empty()) reasons += ", and ";
        reasons += inner;
      }
      return true;
    };
    list_.each(each);
    if (why != nullptr) *why += reasons;
    return decided ? !all_ : all_;
  }

  void describe(Text& out, bool negated) const {
    const bool conjunction = all_ != negated;
    auto each = [&](std::size_t i, const auto& m) {
      if (i != 0) out += conjunction ? " and " : " or ";
      out += '(';
      m.describe(out, negated);
      out += ')';
      return true;
    };
    list_.each(each);
  }

 private:
  bool all_;
  MatcherList<Ms...> list_;
};

template <class M>
class NotMatcher : public MatcherTag {
 public:
  explicit NotMatcher(const M& matcher) : matcher_(matcher) {}
  template <class T>
  bool matches(const T& value, Text* why) const {
    return !matcher_.matches(value, why);
  }
  void describe(Text& out, bool negated) const { matcher_.describe(out, !negated); }

 private:
  M matcher_;
};

template <class Predicate>
class TrulyMatcher : public MatcherTag {
 public:
  explicit TrulyMatcher(Predicate predicate) : predicate_(predicate) {}
  template <class T>
  bool matches(const T& value, Text*) const {
    return static_cast<bool>(predicate_(value));
  }
  void describe(Text& out, bool negated) const {
    out += negated ? "doesn't satisfy the given predicate" : "satisfies the given predicate";
  }

 private:
  Predicate predicate_;
};

// ---- the checks -------------------------------------------------------------

/// The verdict of a match: whether it matched, and if not the failure text
/// after "file:line: ... failed: ".
struct MatchOutcome {
  bool matched = false;
  Text message;  // empty when matched
  explicit operator bool() const noexcept { return matched; }
};

/// Matches `value` against `matcher` (a matcher, or a plain value meaning
/// "equal to"). The message of a failure starts with "{value_spelling}
/// matches {matcher_spelling}" and goes on with the value, what was
/// expected and why the value does not match.
template <class Value, class Matcher>
MatchOutcome match_check(const char* value_spelling, const char* matcher_spelling,
                         const Value& value, const Matcher& matcher) {
  const auto& m = matcher_ref(matcher);
  Text why;
  Text error;
  (void)take_matcher_error(error);
  bool matched = m.matches(value, &why);
  if (take_matcher_error(error)) {
    matched = false;
    why = static_cast<Text&&>(error);
  }
  if (matched) return {true, {}};
  return {false, match_failure_message(value_spelling, matcher_spelling, show(value),
                                       description_of(m), why)};
}

/// Whether `text` matches `matcher` (a string matcher, or a plain pattern:
/// a POSIX extended regular expression searched in the text). A matcher
/// that cannot judge (a pattern that does not compile) matches nothing.
template <class Matcher, class String = std::string>
bool matches_text(const Matcher& matcher, const String& text) {
  Text error;
  (void)take_matcher_error(error);
  bool matched = false;
  if constexpr (is_matcher_v<Matcher>) {
    matched = matcher.matches(text, nullptr);
  } else {
    matched = regex_matches(as_chars(matcher), Chars{text.data(), text.size()}, false);
  }
  if (take_matcher_error(error)) return false;
  return matched;
}

/// PROCTOR_EXPECT_THAT and PROCTOR_ASSERT_THAT.
template <class Value, class Matcher>
void check_that(const CheckSite& site, const char* value_spelling, const char* matcher_spelling,
                const Value& value, const Matcher& matcher) {
  MatchOutcome outcome = match_check(value_spelling, matcher_spelling, value, matcher);
  if (!outcome) fail_check(site, outcome.message);
}

}  // namespace proctor::detail

PROCTOR_DETAIL_WARNINGS_POP
