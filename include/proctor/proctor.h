#pragma once

/// proctor: tests for C++20. The manual is docs/manual.md; in brief:
///
///     #include <proctor/proctor.h>
///     namespace parser {
///     PROCTOR_TEST(rejects_empty_input) {
///       PROCTOR_ASSERT_EQ(parse("").error(), Error::kEmpty);
///     }
///     }  // namespace parser              // test "parser::rejects_empty_input"
///
/// Defining tests (at namespace scope; attributes follow the name):
///   PROCTOR_TEST(name, attrs...) { }             a test
///   PROCTOR_TEST_F(Fixture, name, attrs...) { }  a test inside a fresh Fixture
///   PROCTOR_TEST_CASES(name, var, range, attrs...) { }
///                                                one test per element, name[i]
///   PROCTOR_BENCH(name, timer, attrs...) { }     a benchmark (<proctor/bench.h>)
///   PROCTOR_SECTION("text") { }                  a part of a body, run once per leaf
///   PROCTOR_INTEGRATION_SUITE();                 the tests are integration tests
/// Attributes:
///   PROCTOR_IGNORE                               left out unless asked for
///   PROCTOR_SHOULD_FAIL, PROCTOR_SHOULD_FAIL("text")
///                                                passes when the test fails (with text)
///   PROCTOR_TIMEOUT(seconds)                     a time limit
/// Checks: ASSERT ends the test when it fails, EXPECT records and goes on.
///   PROCTOR_ASSERT(a == b)        PROCTOR_EXPECT(...)       any expression; shows operands
///   PROCTOR_ASSERT_EQ(a, b)       _NE _LT _LE _GT _GE       a OP b, both values shown
///   PROCTOR_ASSERT_NEAR(a, b, tol)                          |a - b| <= tol
///   PROCTOR_ASSERT_THROWS(statement, Type)                  throws a Type
///   PROCTOR_ASSERT_THROWS_WITH(statement, "text")           throws, message contains text
///   PROCTOR_ASSERT_NO_THROW(statement)                      throws nothing
///   PROCTOR_ASSERT_DIES(statement, "text")                  ends its (forked) process
///   PROCTOR_FAIL("message")                                 fails the test at once
///   PROCTOR_INFO(parts...)                                  shown with failures in scope
/// Each PROCTOR_ASSERT... has its PROCTOR_EXPECT... twin. Values print as
/// numbers, quoted text, [ranges], (tuples), through operator<<, {fields}
/// of a plain struct, or as bytes.

#include <cstddef>
#include <cstdint>

#include "proctor/bench.h"
#include "proctor/detail/death.h"
#include "proctor/detail/describe.h"
#include "proctor/detail/expression.h"
#include "proctor/detail/failure.h"
#include "proctor/detail/record.h"
#include "proctor/detail/section.h"
#include "proctor/detail/shapes.h"
#include "proctor/detail/warnings.h"

namespace proctor::detail {
/// Flushes std::cout, std::cerr and std::clog; in a file of its own in the
/// harness library, linked only by the executables that reach it from here.
void flush_standard_streams();
}  // namespace proctor::detail

/// The harness calls this after each test so that what the test left in the
/// C++ standard streams lands with the test that wrote it. Defined in the
/// executables that define tests, so that an executable without tests does
/// not carry the streams.
extern "C" [[gnu::used]] inline void proctor_detail_flush_standard_streams() {
  ::proctor::detail::flush_standard_streams();
}

#define PROCTOR_DETAIL_CONCAT_INNER(a, b) a##b
#define PROCTOR_DETAIL_CONCAT(a, b) PROCTOR_DETAIL_CONCAT_INNER(a, b)
// The record of a test, left in the "proctor_records" linker section (see
// detail::PackedRecord) by the function beside the test that gives the
// text a should-fail test expects; the record holds that function's
// offset, which keeps it linked. The function is emitted once and never
// inlined, so the record is left once. `count` is the case count of a
// parameterised test, with `count_slot` PROCTOR_DETAIL_COUNTED; 0 and
// PROCTOR_DETAIL_UNCOUNTED for the others.
#define PROCTOR_DETAIL_RECORD(name, kind, attributes, run, count, count_slot)                     \
  [[gnu::used, gnu::noinline]] static const char* proctor_detail_name_##name() {                  \
    asm(".pushsection proctor_records,\"aR\",@progbits\n\t.balign 4\n\t.long %c10\n\t"            \
        ".long %c0\n\t.long %c1\n\t.long %c2\n\t.long %c3\n\t.long %c4 - .\n\t.long %c5 - .\n\t"  \
        ".long %c6 - .\n\t.long %c7 - .\n\t" count_slot ".long %c9 - .\n\t.popsection"            \
        :                                                                                         \
        : "i"(static_cast<unsigned>(::proctor::detail::RecordKind::kind)),                        \
          "i"(static_cast<unsigned>(__LINE__)), "i"(::proctor::detail::record_flags(attributes)), \
          "i"((attributes).timeout_ms), "i"(#name), "i"(__FILE__), "i"(__PRETTY_FUNCTION__),      \
          "i"(run), "i"(count), "i"(&proctor_detail_name_##name),                                 \
          "i"(sizeof(::proctor::detail::PackedRecord)));                                          \
    return (attributes).expected_failure;                                                         \
  }

#define PROCTOR_DETAIL_UNCOUNTED ".long 0\n\t"
#define PROCTOR_DETAIL_COUNTED ".long %c8 - .\n\t"

/// Defines and registers the test `name`; the body follows in braces.
/// Attributes (PROCTOR_IGNORE, PROCTOR_SHOULD_FAIL, PROCTOR_SHOULD_FAIL("text"),
/// PROCTOR_TIMEOUT(seconds)) may follow the name.
#define PROCTOR_TEST(name, ...)                                                     \
  static void proctor_detail_body_##name();                                         \
  static constexpr ::proctor::detail::Attributes proctor_detail_attributes_##name = \
      ::proctor::detail::collect_attributes(__VA_ARGS__);                           \
  PROCTOR_DETAIL_RECORD(name, kTest, proctor_detail_attributes_##name,              \
                        &proctor_detail_body_##name, 0, PROCTOR_DETAIL_UNCOUNTED)   \
  PROCTOR_DETAIL_BODY_WARNINGS_OFF                                                  \
  static void proctor_detail_body_##name() PROCTOR_DETAIL_BODY_WARNINGS_POP

/// Defines and registers the benchmark `name`, whose body follows in braces
/// and receives the timer as `timer` (a `proctor::Bencher&`). PROCTOR_IGNORE
/// may follow the timer's name.
#define PROCTOR_BENCH(name, timer, ...)                                             \
  static void proctor_detail_bench_##name(::proctor::Bencher&);                     \
  static constexpr ::proctor::detail::Attributes proctor_detail_attributes_##name = \
      ::proctor::detail::collect_bench_attributes(__VA_ARGS__);                     \
  PROCTOR_DETAIL_RECORD(name, kBenchmark, proctor_detail_attributes_##name,         \
                        &proctor_detail_bench_##name, 0, PROCTOR_DETAIL_UNCOUNTED)  \
  PROCTOR_DETAIL_BODY_WARNINGS_OFF                                                  \
  static void proctor_detail_bench_##name(::proctor::Bencher& timer)                \
      PROCTOR_DETAIL_BODY_WARNINGS_POP

#define PROCTOR_IGNORE ::proctor::detail::kIgnore
#define PROCTOR_SHOULD_FAIL ::proctor::detail::kShouldFail

/// Declares the executable an integration suite; write it once, at
/// namespace scope, followed by a semicolon.
#define PROCTOR_INTEGRATION_SUITE()                                                       \
  [[gnu::used]] static void PROCTOR_DETAIL_CONCAT(proctor_detail_suite_, __COUNTER__)() { \
    asm(".pushsection proctor_records,\"aR\",@progbits\n\t.balign 4\n\t.long %c0\n\t"     \
        ".long %c1\n\t.long 0\n\t.long 0\n\t.long 0\n\t.long 0\n\t.long 0\n\t.long 0\n\t" \
        ".long 0\n\t.long 0\n\t.long 0\n\t.popsection"                                    \
        :                                                                                 \
        : "i"(sizeof(::proctor::detail::PackedRecord)),                                   \
          "i"(static_cast<unsigned>(::proctor::detail::RecordKind::kIntegrationSuite)));  \
  }                                                                                       \
  static_assert(true)

/// Defines and registers the test `name`, whose body follows in braces and
/// is a member function of a class derived from `Fixture`: a fresh Fixture,
/// default-constructed, for each run of the body. Attributes as for
/// PROCTOR_TEST.
#define PROCTOR_TEST_F(Fixture, name, ...)                                          \
  namespace {                                                                       \
  struct proctor_detail_fixture_##name final : Fixture {                            \
    void proctor_detail_run();                                                      \
  };                                                                                \
  }                                                                                 \
  static void proctor_detail_body_##name() {                                        \
    ::proctor::detail::run_fixture<proctor_detail_fixture_##name>(                  \
        __FILE__, static_cast<unsigned>(__LINE__));                                 \
  }                                                                                 \
  static constexpr ::proctor::detail::Attributes proctor_detail_attributes_##name = \
      ::proctor::detail::collect_attributes(__VA_ARGS__);                           \
  PROCTOR_DETAIL_RECORD(name, kTest, proctor_detail_attributes_##name,              \
                        &proctor_detail_body_##name, 0, PROCTOR_DETAIL_UNCOUNTED)   \
  PROCTOR_DETAIL_BODY_WARNINGS_OFF                                                  \
  void proctor_detail_fixture_##name::proctor_detail_run() PROCTOR_DETAIL_BODY_WARNINGS_POP

/// Defines and registers one test per element of `range`, named
/// `name[0]`, `name[1]`, ...; the body follows in braces and sees the
/// element as `const auto& var`. Attributes as for PROCTOR_TEST, for every
/// element's test.
#define PROCTOR_TEST_CASES(name, var, range, ...)                                    \
  PROCTOR_DETAIL_STATIC_WARNINGS_OFF                                                 \
  static const auto& proctor_detail_range_##name() {                                 \
    static const auto& proctor_detail_elements = range;                              \
    return proctor_detail_elements;                                                  \
  }                                                                                  \
  PROCTOR_DETAIL_STATIC_WARNINGS_POP                                                 \
  using proctor_detail_element_##name =                                              \
      ::proctor::detail::CaseElement<decltype(proctor_detail_range_##name())>;       \
  static void proctor_detail_body_##name(const proctor_detail_element_##name&);      \
  static std::size_t proctor_detail_count_##name() {                                 \
    return ::proctor::detail::case_count(proctor_detail_range_##name());             \
  }                                                                                  \
  static void proctor_detail_case_##name(std::size_t proctor_detail_index) {         \
    ::proctor::detail::run_case(proctor_detail_range_##name(), proctor_detail_index, \
                                &proctor_detail_body_##name);                        \
  }                                                                                  \
  static constexpr ::proctor::detail::Attributes proctor_detail_attributes_##name =  \
      ::proctor::detail::collect_attributes(__VA_ARGS__);                            \
  PROCTOR_DETAIL_RECORD(name, kTestCases, proctor_detail_attributes_##name,          \
                        &proctor_detail_case_##name, &proctor_detail_count_##name,   \
                        PROCTOR_DETAIL_COUNTED)                                      \
  PROCTOR_DETAIL_BODY_WARNINGS_OFF                                                   \
  static void proctor_detail_body_##name(const proctor_detail_element_##name& var)   \
      PROCTOR_DETAIL_BODY_WARNINGS_POP

/// A section of a test body: the body runs once for each leaf section.
#define PROCTOR_SECTION(description)                                                        \
  if (const ::proctor::detail::SectionGuard PROCTOR_DETAIL_CONCAT(                          \
          proctor_detail_section_, __COUNTER__){::proctor::detail::as_chars((description)), \
                                                __FILE__, static_cast<unsigned>(__LINE__)})

/// The time limit of a test, in seconds (a positive number, at most
/// 4,000,000), as an attribute.
#define PROCTOR_TIMEOUT(seconds) ::proctor::detail::timeout_attribute(seconds)

#define PROCTOR_DETAIL_SITE(severity) \
  ::proctor::detail::CheckSite { __FILE__, __LINE__, ::proctor::detail::Severity::severity }

// Marks the check as in progress (see t_check_in_progress) under the name
// proctor_detail_mark, whose site the check then reports; a check inside
// another's expression gives the mark back when it is done.
#define PROCTOR_DETAIL_MARK(severity, text)                               \
  static constexpr ::proctor::detail::CheckMark proctor_detail_mark{      \
      {__FILE__, __LINE__, ::proctor::detail::Severity::severity}, text}; \
  const ::proctor::detail::CheckMark* const proctor_detail_outer_mark =   \
      ::proctor::detail::t_check_in_progress;                             \
  ::proctor::detail::t_check_in_progress = &proctor_detail_mark;          \
  PROCTOR_DETAIL_REACHED(proctor_detail_mark)

#define PROCTOR_DETAIL_UNMARK ::proctor::detail::t_check_in_progress = proctor_detail_outer_mark

#define PROCTOR_DETAIL_CHECK(severity, ...)                                              \
  do {                                                                                   \
    PROCTOR_DETAIL_MACRO_WARNINGS_OFF                                                    \
    PROCTOR_DETAIL_MARK(severity, #__VA_ARGS__);                                         \
    ::proctor::detail::check_expression(proctor_detail_mark.site, #__VA_ARGS__,          \
                                        ::proctor::detail::Decomposer{} <= __VA_ARGS__); \
    PROCTOR_DETAIL_UNMARK;                                                               \
    PROCTOR_DETAIL_WARNINGS_POP                                                          \
  } while (false)

#define PROCTOR_DETAIL_COMPARE(severity, operation, symbol, a, b)                               \
  do {                                                                                          \
    PROCTOR_DETAIL_MARK(severity, #a " " symbol " " #b);                                        \
    ::proctor::detail::check_comparison<::proctor::detail::operation>(proctor_detail_mark.site, \
                                                                      (a), (b), #a, #b);        \
    PROCTOR_DETAIL_UNMARK;                                                                      \
  } while (false)

#define PROCTOR_DETAIL_NEAR(severity, a, b, tolerance)                                     \
  do {                                                                                     \
    PROCTOR_DETAIL_MARK(severity, "|" #a " - " #b "| <= " #tolerance);                     \
    ::proctor::detail::check_near(proctor_detail_mark.site, (a), (b), (tolerance), #a, #b, \
                                  #tolerance);                                             \
    PROCTOR_DETAIL_UNMARK;                                                                 \
  } while (false)

#define PROCTOR_DETAIL_THROWS(severity, statement, Type)                                   \
  do {                                                                                     \
    PROCTOR_DETAIL_MACRO_WARNINGS_OFF                                                      \
    PROCTOR_DETAIL_REACH(severity, #statement);                                            \
    ::proctor::detail::Thrown proctor_detail_thrown = ::proctor::detail::Thrown::kNothing; \
    ::proctor::detail::Text proctor_detail_actual;                                         \
    try {                                                                                  \
      (void)(statement);                                                                   \
    } catch (const ::proctor::detail::TestFailure&) {                                      \
      throw;                                                                               \
    } catch (const Type&) {                                                                \
      proctor_detail_thrown = ::proctor::detail::Thrown::kMatching;                        \
    } catch (...) {                                                                        \
      proctor_detail_thrown = ::proctor::detail::Thrown::kOther;                           \
      proctor_detail_actual = ::proctor::detail::describe_current_exception_text();        \
    }                                                                                      \
    if (proctor_detail_thrown != ::proctor::detail::Thrown::kMatching) {                   \
      ::proctor::detail::fail_throws(PROCTOR_DETAIL_SITE(severity), #statement, #Type,     \
                                     proctor_detail_thrown, proctor_detail_actual);        \
    }                                                                                      \
    PROCTOR_DETAIL_WARNINGS_POP                                                            \
  } while (false)

#define PROCTOR_DETAIL_THROWS_WITH(severity, statement, text)                                 \
  do {                                                                                        \
    PROCTOR_DETAIL_MACRO_WARNINGS_OFF                                                         \
    PROCTOR_DETAIL_REACH(severity, #statement);                                               \
    ::proctor::detail::Thrown proctor_detail_thrown = ::proctor::detail::Thrown::kNothing;    \
    ::proctor::detail::Text proctor_detail_actual;                                            \
    try {                                                                                     \
      (void)(statement);                                                                      \
    } catch (const ::proctor::detail::TestFailure&) {                                         \
      throw;                                                                                  \
    } catch (...) {                                                                           \
      proctor_detail_thrown = ::proctor::detail::current_exception_contains(                  \
                                  ::proctor::detail::as_chars((text)), proctor_detail_actual) \
                                  ? ::proctor::detail::Thrown::kMatching                      \
                                  : ::proctor::detail::Thrown::kOther;                        \
    }                                                                                         \
    if (proctor_detail_thrown != ::proctor::detail::Thrown::kMatching) {                      \
      ::proctor::detail::fail_throws(                                                         \
          PROCTOR_DETAIL_SITE(severity), #statement,                                          \
          "a message containing " +                                                           \
              ::proctor::detail::describe_string(::proctor::detail::as_chars((text))),        \
          proctor_detail_thrown, proctor_detail_actual);                                      \
    }                                                                                         \
    PROCTOR_DETAIL_WARNINGS_POP                                                               \
  } while (false)

#define PROCTOR_DETAIL_NO_THROW(severity, ...)                                               \
  do {                                                                                       \
    PROCTOR_DETAIL_MACRO_WARNINGS_OFF                                                        \
    PROCTOR_DETAIL_REACH(severity, #__VA_ARGS__);                                            \
    try {                                                                                    \
      (void)(__VA_ARGS__);                                                                   \
    } catch (const ::proctor::detail::TestFailure&) {                                        \
      throw;                                                                                 \
    } catch (...) {                                                                          \
      ::proctor::detail::fail_throws(PROCTOR_DETAIL_SITE(severity), #__VA_ARGS__, "nothing", \
                                     ::proctor::detail::Thrown::kOther,                      \
                                     ::proctor::detail::describe_current_exception_text());  \
    }                                                                                        \
    PROCTOR_DETAIL_WARNINGS_POP                                                              \
  } while (false)

/// Checks that end the test when they fail.
#define PROCTOR_ASSERT(...) PROCTOR_DETAIL_CHECK(kFatal, __VA_ARGS__)
#define PROCTOR_ASSERT_EQ(a, b) PROCTOR_DETAIL_COMPARE(kFatal, Equal, "==", a, b)
#define PROCTOR_ASSERT_NE(a, b) PROCTOR_DETAIL_COMPARE(kFatal, NotEqual, "!=", a, b)
#define PROCTOR_ASSERT_LT(a, b) PROCTOR_DETAIL_COMPARE(kFatal, Less, "<", a, b)
#define PROCTOR_ASSERT_LE(a, b) PROCTOR_DETAIL_COMPARE(kFatal, LessEqual, "<=", a, b)
#define PROCTOR_ASSERT_GT(a, b) PROCTOR_DETAIL_COMPARE(kFatal, Greater, ">", a, b)
#define PROCTOR_ASSERT_GE(a, b) PROCTOR_DETAIL_COMPARE(kFatal, GreaterEqual, ">=", a, b)
#define PROCTOR_ASSERT_NEAR(a, b, tolerance) PROCTOR_DETAIL_NEAR(kFatal, a, b, tolerance)
#define PROCTOR_ASSERT_THROWS(statement, Type) PROCTOR_DETAIL_THROWS(kFatal, statement, Type)
#define PROCTOR_ASSERT_THROWS_WITH(statement, text) \
  PROCTOR_DETAIL_THROWS_WITH(kFatal, statement, text)
#define PROCTOR_ASSERT_NO_THROW(...) PROCTOR_DETAIL_NO_THROW(kFatal, __VA_ARGS__)

/// Their twins that record the failure and let the test go on.
#define PROCTOR_EXPECT(...) PROCTOR_DETAIL_CHECK(kNonFatal, __VA_ARGS__)
#define PROCTOR_EXPECT_EQ(a, b) PROCTOR_DETAIL_COMPARE(kNonFatal, Equal, "==", a, b)
#define PROCTOR_EXPECT_NE(a, b) PROCTOR_DETAIL_COMPARE(kNonFatal, NotEqual, "!=", a, b)
#define PROCTOR_EXPECT_LT(a, b) PROCTOR_DETAIL_COMPARE(kNonFatal, Less, "<", a, b)
#define PROCTOR_EXPECT_LE(a, b) PROCTOR_DETAIL_COMPARE(kNonFatal, LessEqual, "<=", a, b)
#define PROCTOR_EXPECT_GT(a, b) PROCTOR_DETAIL_COMPARE(kNonFatal, Greater, ">", a, b)
#define PROCTOR_EXPECT_GE(a, b) PROCTOR_DETAIL_COMPARE(kNonFatal, GreaterEqual, ">=", a, b)
#define PROCTOR_EXPECT_NEAR(a, b, tolerance) PROCTOR_DETAIL_NEAR(kNonFatal, a, b, tolerance)
#define PROCTOR_EXPECT_THROWS(statement, Type) PROCTOR_DETAIL_THROWS(kNonFatal, statement, Type)
#define PROCTOR_EXPECT_THROWS_WITH(statement, text) \
  PROCTOR_DETAIL_THROWS_WITH(kNonFatal, statement, text)
#define PROCTOR_EXPECT_NO_THROW(...) PROCTOR_DETAIL_NO_THROW(kNonFatal, __VA_ARGS__)

/// Fails the test at once with `message` (anything a std::string_view can
/// be made from).
#define PROCTOR_FAIL(message) \
  ::proctor::detail::fail_explicitly(__FILE__, __LINE__, ::proctor::detail::as_chars((message)))

/// Attaches a message, joined from `parts`, to every failure recorded on
/// this thread until the end of the enclosing block.
#define PROCTOR_INFO(...)                                    \
  const ::proctor::detail::ScopedInfo PROCTOR_DETAIL_CONCAT( \
      proctor_detail_info_, __COUNTER__)(::proctor::detail::join_info(__VA_ARGS__))

/// Checks that a statement ends its process (run in a child process; see
/// the header comment): fatal, and recorded.
#define PROCTOR_ASSERT_DIES(statement, text) \
  PROCTOR_DETAIL_DIES(kFatal, #statement, statement, text)
#define PROCTOR_EXPECT_DIES(statement, text) \
  PROCTOR_DETAIL_DIES(kNonFatal, #statement, statement, text)
