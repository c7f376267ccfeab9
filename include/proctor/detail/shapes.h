#pragma once

/// What PROCTOR_TEST_F and PROCTOR_TEST_CASES expand to beyond a record: a
/// fixture built and destroyed around the body, and the element of a range
/// handed to it.

#include <cstddef>
#include <new>
#include <type_traits>

#include "proctor/detail/describe.h"
#include "proctor/detail/failure.h"
#include "proctor/detail/warnings.h"

PROCTOR_DETAIL_OPERAND_WARNINGS_OFF

namespace proctor::detail {

// ---- fixtures ---------------------------------------------------------------

/// Destroys the fixture. Nothing may leave a destructor by a throw without
/// ending the process, so a failed assertion in it records its failure and
/// lets the destructor go on (see fail_check), and an exception escaping a
/// destructor declared noexcept(false) is recorded here.
template <class F>
void destroy_fixture(F* fixture, const char* file, unsigned line) noexcept {
  set_fixture_phase(FixturePhase::kDestructor);
  try {
    fixture->~F();
  } catch (const TestFailure&) {
  } catch (...) {
    record_current_exception(file, line, true);
  }
  set_fixture_phase(FixturePhase::kNone);
}

/// Runs a PROCTOR_TEST_F body: a fresh `F` (the fixture's class with the
/// body as a member) built before it and destroyed after it, however the
/// body ends. `file:line` is the test's definition.
template <class F>
void run_fixture(const char* file, unsigned line) {
  alignas(F) unsigned char storage[sizeof(F)];
  F* fixture = nullptr;
  set_fixture_phase(FixturePhase::kConstructor);
  try {
    fixture = ::new (static_cast<void*>(storage)) F();
  } catch (const TestFailure&) {
    set_fixture_phase(FixturePhase::kNone);
    throw;
  } catch (...) {
    record_current_exception(file, line, false);
    set_fixture_phase(FixturePhase::kNone);
    throw TestFailure{};
  }
  set_fixture_phase(FixturePhase::kNone);
  try {
    fixture->proctor_detail_run();
  } catch (const TestFailure&) {
    destroy_fixture(fixture, file, line);
    throw;
  } catch (...) {
    // Recorded before the destructor runs, so that the failures read in
    // the order they happened.
    record_current_exception(file, line, false);
    destroy_fixture(fixture, file, line);
    throw TestFailure{};
  }
  destroy_fixture(fixture, file, line);
}

// ---- parameterised tests ------------------------------------------------------

/// The element type of a range with begin and end.
template <class R>
using CaseElement = std::remove_cvref_t<decltype(*range_begin(std::declval<R&>()))>;

/// Whether describe() shows a value of `T` rather than its size.
template <class T>
inline constexpr bool is_describable_v =
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> ||
    std::is_null_pointer_v<T> || std::is_array_v<T> || Range<T> || Streamable<T> ||
    is_optional_v<T> || is_variant_v<T> || is_tuple_v<T> || std::is_same_v<T, std::nullopt_t> ||
    std::is_same_v<T, std::monostate> || field_count_v<T> != kNotFields;

/// The iterator of `range` `index` elements past its first.
template <class Iterator>
Iterator advanced(Iterator it, std::size_t index) {
  if constexpr (requires { it += 1; }) {
    it += static_cast<decltype(it - it)>(index);  // NOLINT(misc-redundant-expression): its type
  } else {
    for (; index != 0; --index) ++it;
  }
  return it;
}

template <class R>
std::size_t case_count(const R& range) {
  auto first = range_begin(range);
  const auto last = range_end(range);
  if constexpr (requires { last - first; }) {
    return static_cast<std::size_t>(last - first);
  } else {
    std::size_t count = 0;
    for (; first != last; ++first) ++count;
    return count;
  }
}

/// Declared in the runtime: fails the running test because its range has
/// fewer elements than when the tests were collected.
[[noreturn]] void fail_case_out_of_range(std::size_t index, std::size_t count);

/// Runs `body` with the element at `index` of `range`, its value shown under
/// each failure when it can be printed.
template <class R, class E>
void run_case(const R& range, std::size_t index, void (*body)(const E&)) {
  const std::size_t count = case_count(range);
  if (index >= count) fail_case_out_of_range(index, count);
  const auto& element = *advanced(range_begin(range), index);
  if constexpr (is_describable_v<E>) set_case_value(show(static_cast<const E&>(element)));
  body(element);
}

}  // namespace proctor::detail

PROCTOR_DETAIL_WARNINGS_POP
