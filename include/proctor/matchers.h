#pragma once

/// Matchers for proctor: checks that say what a value should be like, and
/// why it is not. docs/matchers.md lists them all; in brief:
///
///     #include <proctor/matchers.h>
///     using namespace proctor::matchers;
///     PROCTOR_TEST(parses_a_list) {
///       PROCTOR_EXPECT_THAT(parse("3,1,2"), UnorderedElementsAre(1, 2, Gt(2)));
///       PROCTOR_ASSERT_THAT(name(), StartsWith("pr"));
///     }
///
///   PROCTOR_ASSERT_THAT(value, matcher)   PROCTOR_EXPECT_THAT(value, matcher)
///
/// A plain value where a matcher is expected means Eq(value). A failure
/// shows the value, what was expected and why the value does not match:
///
///     file.cc:12: expectation failed: v matches ElementsAre(1, 2)
///        value: [1, 2, 3]
///     expected: has 2 elements where element #0 is equal to 1, element #1 is equal to 2
///          why: which has 3 elements

#include <cstddef>
#include <type_traits>

#include "proctor/detail/matchers.h"
#include "proctor/detail/warnings.h"
#include "proctor/proctor.h"

PROCTOR_DETAIL_OPERAND_WARNINGS_OFF

namespace proctor::matchers {

// ---- anything ---------------------------------------------------------------

/// Matches any value.
inline constexpr detail::AnythingMatcher _{};

/// Matches any value of type T.
template <class T>
detail::AnythingMatcher A() {
  return {};
}
template <class T>
detail::AnythingMatcher An() {
  return {};
}

// ---- comparisons ------------------------------------------------------------

template <class T>
detail::ComparisonMatcher<detail::Equal, detail::Stored<T>> Eq(const T& value) {
  return detail::ComparisonMatcher<detail::Equal, detail::Stored<T>>(value);
}
template <class T>
detail::ComparisonMatcher<detail::NotEqual, detail::Stored<T>> Ne(const T& value) {
  return detail::ComparisonMatcher<detail::NotEqual, detail::Stored<T>>(value);
}
template <class T>
detail::ComparisonMatcher<detail::Less, detail::Stored<T>> Lt(const T& value) {
  return detail::ComparisonMatcher<detail::Less, detail::Stored<T>>(value);
}
template <class T>
detail::ComparisonMatcher<detail::LessEqual, detail::Stored<T>> Le(const T& value) {
  return detail::ComparisonMatcher<detail::LessEqual, detail::Stored<T>>(value);
}
template <class T>
detail::ComparisonMatcher<detail::Greater, detail::Stored<T>> Gt(const T& value) {
  return detail::ComparisonMatcher<detail::Greater, detail::Stored<T>>(value);
}
template <class T>
detail::ComparisonMatcher<detail::GreaterEqual, detail::Stored<T>> Ge(const T& value) {
  return detail::ComparisonMatcher<detail::GreaterEqual, detail::Stored<T>>(value);
}

/// A pointer (raw or smart) that is null, or not.
inline detail::IsNullMatcher IsNull() { return detail::IsNullMatcher(true); }
inline detail::IsNullMatcher NotNull() { return detail::IsNullMatcher(false); }
/// A value that converts to true, or to false.
inline detail::IsTrueMatcher IsTrue() { return detail::IsTrueMatcher(true); }
inline detail::IsTrueMatcher IsFalse() { return detail::IsTrueMatcher(false); }

// ---- text -------------------------------------------------------------------

// Each takes the expected text as a const char*, a string or a string view,
// and applies to a value of any of those forms (a null const char* is never
// read: it matches only StrNe and StrCaseNe).

template <class T>
detail::TextMatcher StrEq(const T& text) {
  return {detail::TextTest::kEqual, detail::as_chars(text)};
}
template <class T>
detail::TextMatcher StrNe(const T& text) {
  return {detail::TextTest::kNotEqual, detail::as_chars(text)};
}
template <class T>
detail::TextMatcher StrCaseEq(const T& text) {
  return {detail::TextTest::kCaseEqual, detail::as_chars(text)};
}
template <class T>
detail::TextMatcher StrCaseNe(const T& text) {
  return {detail::TextTest::kCaseNotEqual, detail::as_chars(text)};
}
template <class T>
detail::TextMatcher HasSubstr(const T& text) {
  return {detail::TextTest::kSubstring, detail::as_chars(text)};
}
template <class T>
detail::TextMatcher StartsWith(const T& text) {
  return {detail::TextTest::kPrefix, detail::as_chars(text)};
}
template <class T>
detail::TextMatcher EndsWith(const T& text) {
  return {detail::TextTest::kSuffix, detail::as_chars(text)};
}
/// A POSIX extended regular expression found somewhere in the text.
template <class T>
detail::TextMatcher ContainsRegex(const T& pattern) {
  return {detail::TextTest::kContainsRegex, detail::as_chars(pattern)};
}
/// A POSIX extended regular expression that matches the whole text.
template <class T>
detail::TextMatcher MatchesRegex(const T& pattern) {
  return {detail::TextTest::kMatchesRegex, detail::as_chars(pattern)};
}

// ---- floating point ---------------------------------------------------------

/// Within 4 units in the last place; NaN equals nothing.
inline detail::FloatingMatcher<double> DoubleEq(double expected) {
  return {expected, false, false, 0.0};
}
inline detail::FloatingMatcher<float> FloatEq(float expected) {
  return {expected, false, false, 0.0F};
}
/// The same, NaN equal to NaN.
inline detail::FloatingMatcher<double> NanSensitiveDoubleEq(double expected) {
  return {expected, true, false, 0.0};
}
inline detail::FloatingMatcher<float> NanSensitiveFloatEq(float expected) {
  return {expected, true, false, 0.0F};
}
/// At most `max_error` away; NaN equals nothing.
inline detail::FloatingMatcher<double> DoubleNear(double expected, double max_error) {
  return {expected, false, true, max_error};
}
inline detail::FloatingMatcher<float> FloatNear(float expected, float max_error) {
  return {expected, false, true, max_error};
}
inline detail::FloatingMatcher<double> NanSensitiveDoubleNear(double expected, double max_error) {
  return {expected, true, true, max_error};
}
inline detail::FloatingMatcher<float> NanSensitiveFloatNear(float expected, float max_error) {
  return {expected, true, true, max_error};
}

// ---- containers -------------------------------------------------------------

/// Element i matches argument i (a matcher or a value), and there are as
/// many elements as arguments.
template <class... Ms>
detail::ElementsMatcher<detail::MatcherList<detail::MatcherOf<Ms>...>> ElementsAre(
    const Ms&... matchers) {
  using List = detail::MatcherList<detail::MatcherOf<Ms>...>;
  return detail::ElementsMatcher<List>(List(matchers...));
}

/// ElementsAre with the matchers or values of a container, an iterator
/// range, a pointer and a count, or a braced list.
template <class Iterator>
auto ElementsAreArray(Iterator first, Iterator last)
    -> detail::ElementsMatcher<detail::MatcherArray<std::remove_cvref_t<decltype(*first)>>> {
  using E = std::remove_cvref_t<decltype(*first)>;
  return detail::ElementsMatcher<detail::MatcherArray<E>>(
      detail::MatcherArray<E>{detail::Array<E>(first, last)});
}
template <class T>
detail::ElementsMatcher<detail::MatcherArray<std::remove_cv_t<T>>> ElementsAreArray(
    const T* first, std::size_t count) {
  return ElementsAreArray(first, first + count);
}
template <class T, std::size_t N>
detail::ElementsMatcher<detail::MatcherArray<std::remove_cv_t<T>>> ElementsAreArray(
    const T (&values)[N]) {
  return ElementsAreArray(values + 0, values + N);
}
template <class Container>
auto ElementsAreArray(const Container& values)
    -> decltype(ElementsAreArray(values.begin(), values.end())) {
  return ElementsAreArray(values.begin(), values.end());
}

/// Some one-to-one pairing of the elements with the arguments matches.
template <class... Ms>
detail::UnorderedMatcher<detail::MatcherList<detail::MatcherOf<Ms>...>> UnorderedElementsAre(
    const Ms&... matchers) {
  using List = detail::MatcherList<detail::MatcherOf<Ms>...>;
  return detail::UnorderedMatcher<List>(List(matchers...));
}

template <class Iterator>
auto UnorderedElementsAreArray(Iterator first, Iterator last)
    -> detail::UnorderedMatcher<detail::MatcherArray<std::remove_cvref_t<decltype(*first)>>> {
  using E = std::remove_cvref_t<decltype(*first)>;
  return detail::UnorderedMatcher<detail::MatcherArray<E>>(
      detail::MatcherArray<E>{detail::Array<E>(first, last)});
}
template <class T>
detail::UnorderedMatcher<detail::MatcherArray<std::remove_cv_t<T>>> UnorderedElementsAreArray(
    const T* first, std::size_t count) {
  return UnorderedElementsAreArray(first, first + count);
}
template <class T, std::size_t N>
detail::UnorderedMatcher<detail::MatcherArray<std::remove_cv_t<T>>> UnorderedElementsAreArray(
    const T (&values)[N]) {
  return UnorderedElementsAreArray(values + 0, values + N);
}
template <class Container>
auto UnorderedElementsAreArray(const Container& values)
    -> decltype(UnorderedElementsAreArray(values.begin(), values.end())) {
  return UnorderedElementsAreArray(values.begin(), values.end());
}

/// At least one element matches.
template <class M>
detail::SomeElementMatcher<detail::MatcherOf<M>> Contains(const M& matcher) {
  return {detail::MatcherOf<M>(matcher), false};
}
/// Every element matches.
template <class M>
detail::SomeElementMatcher<detail::MatcherOf<M>> Each(const M& matcher) {
  return {detail::MatcherOf<M>(matcher), true};
}

inline detail::IsEmptyMatcher IsEmpty() { return {}; }

/// The number of elements matches (a matcher or a number).
template <class M>
detail::SizeIsMatcher<detail::MatcherOf<M>> SizeIs(const M& matcher) {
  return detail::SizeIsMatcher<detail::MatcherOf<M>>(detail::MatcherOf<M>(matcher));
}

/// A sorted copy of the container (by operator<) matches.
template <class M>
detail::WhenSortedMatcher<detail::MatcherOf<M>> WhenSorted(const M& matcher) {
  return detail::WhenSortedMatcher<detail::MatcherOf<M>>(detail::MatcherOf<M>(matcher));
}

// ---- parts of a value -------------------------------------------------------

/// `.first` and `.second` match.
template <class First, class Second>
detail::PairMatcher<detail::MatcherOf<First>, detail::MatcherOf<Second>> Pair(
    const First& first, const Second& second) {
  return {detail::MatcherOf<First>(first), detail::MatcherOf<Second>(second)};
}

/// The key (`.first`) of a map's element matches.
template <class M>
detail::KeyMatcher<detail::MatcherOf<M>> Key(const M& matcher) {
  return detail::KeyMatcher<detail::MatcherOf<M>>(detail::MatcherOf<M>(matcher));
}

/// Field i of an aggregate, pair or tuple matches argument i.
template <class... Ms>
detail::FieldsMatcher<detail::MatcherOf<Ms>...> FieldsAre(const Ms&... matchers) {
  return detail::FieldsMatcher<detail::MatcherOf<Ms>...>(matchers...);
}

/// The field `field` of the object (or of the object a pointer points to)
/// matches; `name`, when given, names it in messages.
template <class Class, class Type, class M>
detail::ProjectionMatcher<Type Class::*, detail::MatcherOf<M>> Field(Type Class::*field,
                                                                     const M& matcher) {
  return {"field", nullptr, field, detail::MatcherOf<M>(matcher)};
}
template <class Class, class Type, class M>
detail::ProjectionMatcher<Type Class::*, detail::MatcherOf<M>> Field(const char* name,
                                                                     Type Class::*field,
                                                                     const M& matcher) {
  return {"field", name, field, detail::MatcherOf<M>(matcher)};
}

/// What the const member function `getter` returns matches.
template <class Getter, class M>
detail::ProjectionMatcher<Getter, detail::MatcherOf<M>> Property(
    Getter getter, const M& matcher) requires std::is_member_function_pointer_v<Getter> {
  return {"property", nullptr, getter, detail::MatcherOf<M>(matcher)};
}
template <class Getter, class M>
detail::ProjectionMatcher<Getter, detail::MatcherOf<M>> Property(
    const char* name, Getter getter,
    const M& matcher) requires std::is_member_function_pointer_v<Getter> {
  return {"property", name, getter, detail::MatcherOf<M>(matcher)};
}

/// What `callable(value)` returns matches; `description` ("length"), when
/// given, names it in messages.
template <class Callable, class M>
detail::ProjectionMatcher<Callable, detail::MatcherOf<M>> ResultOf(Callable callable,
                                                                   const M& matcher) {
  return {nullptr, nullptr, callable, detail::MatcherOf<M>(matcher)};
}
template <class Callable, class M>
detail::ProjectionMatcher<Callable, detail::MatcherOf<M>> ResultOf(const char* description,
                                                                   Callable callable,
                                                                   const M& matcher) {
  return {nullptr, description, callable, detail::MatcherOf<M>(matcher)};
}

/// A pointer (raw or smart), not null, to a value that matches.
template <class M>
detail::PointeeMatcher<detail::MatcherOf<M>> Pointee(const M& matcher) {
  return detail::PointeeMatcher<detail::MatcherOf<M>>(detail::MatcherOf<M>(matcher));
}

/// An engaged std::optional whose value matches.
template <class M>
detail::OptionalMatcher<detail::MatcherOf<M>> Optional(const M& matcher) {
  return detail::OptionalMatcher<detail::MatcherOf<M>>(detail::MatcherOf<M>(matcher));
}

/// A std::variant holding a T that matches.
template <class T, class M>
detail::VariantMatcher<T, detail::MatcherOf<M>> VariantWith(const M& matcher) {
  return detail::VariantMatcher<T, detail::MatcherOf<M>>(detail::MatcherOf<M>(matcher));
}

// ---- combinations -----------------------------------------------------------

template <class... Ms>
detail::CombinedMatcher<detail::MatcherOf<Ms>...> AllOf(const Ms&... matchers) {
  return detail::CombinedMatcher<detail::MatcherOf<Ms>...>(true, matchers...);
}
template <class... Ms>
detail::CombinedMatcher<detail::MatcherOf<Ms>...> AnyOf(const Ms&... matchers) {
  return detail::CombinedMatcher<detail::MatcherOf<Ms>...>(false, matchers...);
}
template <class M>
detail::NotMatcher<detail::MatcherOf<M>> Not(const M& matcher) {
  return detail::NotMatcher<detail::MatcherOf<M>>(detail::MatcherOf<M>(matcher));
}

/// A value for which `predicate(value)` is true.
template <class Predicate>
detail::TrulyMatcher<Predicate> Truly(Predicate predicate) {
  return detail::TrulyMatcher<Predicate>(predicate);
}

}  // namespace proctor::matchers

PROCTOR_DETAIL_WARNINGS_POP

#define PROCTOR_DETAIL_THAT(severity, value, matcher)                                              \
  do {                                                                                             \
    PROCTOR_DETAIL_MARK(severity, #value " matches " #matcher);                                    \
    ::proctor::detail::check_that(proctor_detail_mark.site, #value, #matcher, (value), (matcher)); \
    PROCTOR_DETAIL_UNMARK;                                                                         \
  } while (false)

/// `value` matches `matcher`; ends the test when not.
#define PROCTOR_ASSERT_THAT(value, matcher) PROCTOR_DETAIL_THAT(kFatal, value, matcher)
/// `value` matches `matcher`; records a failure when not and goes on.
#define PROCTOR_EXPECT_THAT(value, matcher) PROCTOR_DETAIL_THAT(kNonFatal, value, matcher)
