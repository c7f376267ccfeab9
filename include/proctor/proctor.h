#pragma once

/// Defining tests for proctor.
///
///     #include <proctor/proctor.h>
///
///     namespace parser {
///     PROCTOR_TEST(rejects_empty_input) {
///       PROCTOR_ASSERT_EQ(parse("").error(), Error::kEmpty);
///     }
///     PROCTOR_TEST(reports_the_column, PROCTOR_SHOULD_FAIL("column 3")) { ... }
///     PROCTOR_TEST(talks_to_the_network, PROCTOR_IGNORE) { ... }
///     }  // namespace parser
///
/// Names. A test's full name is the chain of named namespaces that encloses
/// its definition followed by its identifier, joined by "::"
/// ("parser::rejects_empty_input"); anonymous namespaces add nothing. The
/// name is taken from the compiler's spelling of the enclosing scope, which
/// for inline namespaces differs between compilers: g++ spells them, clang
/// leaves them out. Keep tests out of inline namespaces when their names
/// must not depend on the compiler. Tests are defined at namespace scope
/// only. Two tests with the same full name (in different translation units
/// or in anonymous namespaces) make the executable refuse to run.
///
/// Registration. Each test leaves a constant record in the read-only linker
/// section "proctor_records", which holds no address (the loader relocates
/// nothing for it); nothing runs before main and nothing is allocated until
/// the harness collects the records. Records survive
/// `-ffunction-sections -fdata-sections -Wl,--gc-sections` and static
/// linking. A translation unit that only defines tests is referenced by
/// nothing else, so link it as an object file (an OBJECT library in CMake)
/// or with --whole-archive, never from a plain static archive.
///
/// Attributes follow the identifier, in any order:
///   PROCTOR_IGNORE               left out of normal runs (--ignored or
///                                --include-ignored run it).
///   PROCTOR_TIMEOUT(seconds)     a time limit (see Time limit below).
///   PROCTOR_SHOULD_FAIL          passes exactly when the test fails by an
///                                assertion, PROCTOR_FAIL or an uncaught
///                                exception;
///   PROCTOR_SHOULD_FAIL("text")  ... and its failure message contains "text".
/// A test that ends its process (a signal, exit, abort) has failed whatever
/// its attributes. Giving an attribute twice does not compile.
///
/// Assertions. Each check comes in two forms: PROCTOR_ASSERT... ends the
/// test at once when it fails, PROCTOR_EXPECT... records the failure and
/// lets the test go on; the test then fails when it ends. A failure's
/// message starts with the file and line of the check, then "assertion
/// failed: " (or "expectation failed: ") and the check as written:
///   PROCTOR_ASSERT(expression)   PROCTOR_EXPECT(expression)
///       The expression is variadic: commas inside braces and template
///       arguments need no parentheses. When its top level is a comparison
///       (==, !=, <, <=, >, >=) the message shows both operands' values,
///       each operand evaluated once; otherwise it shows the expression's
///       value ("value: false", "value: nullptr"). `&&` and `||` at the top
///       level need parentheses (the compiler says so); `?:` and the bitwise
///       operators work as written.
///   PROCTOR_ASSERT_EQ(a, b), _NE, _LT, _LE, _GT, _GE, and PROCTOR_EXPECT_EQ...
///       `a OP b` with both values shown.
///   PROCTOR_ASSERT_NEAR(a, b, tolerance)   PROCTOR_EXPECT_NEAR(...)
///       |a - b| <= tolerance (or a == b), computed in the widest
///       floating-point type of the three (double for integers); shows
///       both values, their difference ("diff") and the tolerance ("tol").
///   PROCTOR_ASSERT_THROWS(statement, Type)   PROCTOR_EXPECT_THROWS(...)
///       the statement throws something that `catch (const Type&)` catches.
///   PROCTOR_ASSERT_THROWS_WITH(statement, text)   PROCTOR_EXPECT_THROWS_WITH
///       the statement throws anything whose message contains `text`:
///       what() of a std::exception, the text of a thrown `const char*`,
///       std::string or std::string_view.
///   PROCTOR_ASSERT_NO_THROW(statement)   PROCTOR_EXPECT_NO_THROW(...)
///       the statement throws nothing.
///     An exception check that fails says what happened instead: "but
///     nothing was thrown", or "but it threw {type}: {message}". A statement
///     with a comma outside parentheses goes in parentheses in the two-
///     argument forms; PROCTOR_ASSERT_NO_THROW is variadic.
///   PROCTOR_ASSERT_DIES(statement, text)   PROCTOR_EXPECT_DIES(...)
///       the statement, run in a child process forked from the test's,
///       ends that process: a signal kills it or it exits with a non-zero
///       status, and what it wrote to its standard output and error
///       (captured; past 1 MiB, the first and last 512 KiB) contains
///       `text` ("" for any output). The child's standard input is
///       /dev/null, every signal is at its default disposition, it holds no
///       other descriptor, and it never returns into the test: a statement
///       that returns or throws ends the child with _exit, and fails the
///       check ("but the statement returned", "but the statement threw
///       {type}: {message}"); so does exit(0) ("but it exited with status
///       0"), and a death whose output lacks the text ("but it died (killed
///       by signal 6 (SIGABRT)) and its output was: ..."). A check that
///       fails inside the statement fails the death check too, its message
///       shown after. What the test left in its output buffers is written
///       before the fork, so never twice. fork copies only the calling
///       thread: in a threaded test the statement runs without the test's
///       other threads, and must not wait for them or for a lock they hold.
///       Under LeakSanitizer, the child does no leak check at exit.
///   PROCTOR_FAIL(message)        an explicit, fatal failure of the test.
///   PROCTOR_INFO(parts...)       joins its arguments (text as it is, other
///       values as the checks print them) into a message attached, on a
///       line "   info: ...", to every failure recorded on this thread until
///       the end of the enclosing block; nested ones in order, innermost
///       last.
/// The failure block of a test lists every recorded failure in the order
/// they happened, then what ended the test if it did not return: an
/// uncaught exception (with the test's file and line) or the end of its
/// process. Past 100 failures, the rest are counted in one line.
/// A fatal failure is recorded before anything is thrown, so it still
/// counts when the test swallows the throw with `catch (...)`; what is
/// thrown is not a std::exception. Checks work on threads the test starts:
/// a failed PROCTOR_ASSERT ends that thread by the same throw (caught
/// there, the test fails when its body returns; uncaught, it ends the
/// process, which fails the test too), a PROCTOR_EXPECT just records.
///
/// Values. Two integers compare by value whatever their signedness (-1 < 1u
/// holds); everything else uses the operator as written, so two
/// `const char*` compare as pointers. Warnings about the operands (mixed
/// signedness, float against int) are not raised inside these checks.
/// Values are shown as: bool, integers, floating-point numbers in the
/// shortest form that reads back exactly, characters quoted ('a', '\n',
/// U+00E9 beyond ASCII for wide characters), strings and string views
/// quoted with escapes (text in valid UTF-8 kept, other bytes as \xNN; wide
/// strings with \u{...} beyond ASCII), pointers in hex, nullptr,
/// enumerations by their underlying value, std::optional as its value or
/// nullopt, std::variant as the value it holds, std::pair and std::tuple as
/// (a, b), any other type with a stream `operator<<` through it, ranges
/// (arrays and anything else with begin and end) as [1, 2, 3], nested, the
/// first 32 elements then ", ... (N more)", and all else by its size
/// ("<16-byte object>").
///
/// Uncaught exceptions fail the test with the test's file and line, their
/// type and, for std::exception, what(); a thrown `const char*` shows its
/// text.
///
/// Benchmarks. PROCTOR_BENCH(name, timer) defines a benchmark: a body that
/// receives a `proctor::Bencher& timer`, prepares its inputs and hands the
/// code to time to `timer.iter`:
///
///     namespace parser {
///     PROCTOR_BENCH(parses_a_short_line, timer) {
///       const std::string line = "a = 1";
///       timer.iter([&] { return parse(line); });
///     }
///     }  // namespace parser
///
/// A benchmark is named, registered and refused on a duplicate name exactly
/// like a test, and shares the name space with the tests: a benchmark and
/// a test of the same full name make the executable refuse to run. It runs
/// only when the harness is asked for benchmarks (--bench), after the
/// tests, and is then measured as <proctor/bench.h> describes: one at a
/// time, each in a fresh process, with no test or other benchmark running.
/// With --force-run-in-process it runs as a test instead, in the harness's
/// process, where `iter` calls the code once. Assertions, PROCTOR_FAIL, an
/// exception or a crash fail it as they fail a test, and so does a body
/// that returns without calling `iter`.
/// The one attribute is PROCTOR_IGNORE; PROCTOR_SHOULD_FAIL does not
/// compile on a benchmark, whose result is its figures, not a failure.
///
/// Fixtures. PROCTOR_TEST_F(Fixture, name, attributes...) defines a test
/// whose body is a member function of a class derived from `Fixture`, so
/// the fixture's public and protected members are in scope:
///
///     namespace store {
///     struct TempDir { TempDir(); ~TempDir(); std::filesystem::path path; };
///     PROCTOR_TEST_F(TempDir, writes_a_file) {
///       write_file(path / "a", "x");
///       PROCTOR_ASSERT(exists(path / "a"));
///     }
///     }  // namespace store
///
/// A fresh Fixture is default-constructed before each run of the body and
/// destroyed after it, in the process that runs the test, also when the
/// body fails or throws. A failed check or an exception in the constructor
/// fails the test (the body does not run), and one in the destructor fails
/// it too; the failure says so on a line "   in the fixture's constructor"
/// (or "destructor"). Nothing may leave a destructor by a throw without
/// ending the process, so a failed PROCTOR_ASSERT in the destructor records
/// its failure and lets the destructor go on, and an exception escaping a
/// destructor declared noexcept(false) is caught and reported (one from a
/// destructor that is noexcept, as destructors are by default, ends the
/// process, which fails the test all the same). The name, registration and
/// attributes are those of PROCTOR_TEST: "store::writes_a_file".
///
/// Sections. PROCTOR_SECTION("description") { ... }, anywhere in a test
/// body and nested freely, divides the body: the body runs once per leaf
/// section, from the top each time, entering one leaf that has not run yet
/// and the sections on the way to it; a section found on a run that has
/// already entered one is entered on a later run. A body without sections
/// runs once. With a fixture, each run has a fresh one.
///
///     PROCTOR_TEST(vector_grows) {
///       std::vector<int> v(5);               // runs again for every leaf
///       PROCTOR_SECTION("push_back adds one") {
///         v.push_back(1);
///         PROCTOR_ASSERT_EQ(v.size(), 6u);
///       }
///       PROCTOR_SECTION("reserve keeps the size") {
///         v.reserve(10);
///         PROCTOR_ASSERT_EQ(v.size(), 5u);
///         PROCTOR_SECTION("and grows the capacity") {
///           PROCTOR_ASSERT_GE(v.capacity(), 10u);
///         }
///       }
///     }
///
/// It is one test in every report. A run that fails (a fatal check, an
/// exception, failed expectations) does not stop the others: the failure
/// block lists the failures of every run in order, each followed (after
/// its info lines) by "   in section: reserve keeps the size / and grows
/// the capacity", the sections it happened in, outermost first. When an
/// exception leaves a section, the sections around it run again to find
/// the sections after it. Sections are entered on the test's own thread.
///
/// Parameterised tests. PROCTOR_TEST_CASES(name, var, range, attributes...)
/// defines one test per element of `range`, an expression with begin and
/// end (an array, a std::array, a vector returned by a function):
///
///     constexpr Row kRows[] = {{"1", 1}, {"0x10", 16}, {"-3", -3}};
///     PROCTOR_TEST_CASES(parses_numbers, row, kRows) {
///       PROCTOR_ASSERT_EQ(parse_int(row.text), row.value);
///     }
///
/// A range with a comma outside parentheses goes in parentheses
/// (`(std::array<int, 2>{1, 2})`). The body sees the element as
/// `const auto& var`. The tests are named
/// "{full name}[{index}]" from 0 ("parses_numbers[1]") and are selected,
/// listed, shuffled, sharded and reported one by one; the attributes apply
/// to each. They sort by name with the cases of one test in index order
/// ("x[2]" before "x[10]"). The range is evaluated once per process, when
/// the harness collects the tests, and must give the same elements every
/// time (every worker evaluates it). A range that throws leaves one test
/// under the plain name, which fails with what it throws. A failure of a
/// case whose element
/// can be printed (see Values) ends with a line "   case: {value}".
///
/// Time limit. PROCTOR_TIMEOUT(seconds), an attribute of PROCTOR_TEST,
/// PROCTOR_TEST_F and PROCTOR_TEST_CASES, gives the test a time limit: a
/// positive number of seconds, at most 4,000,000, kept in whole
/// milliseconds rounded up; a test that runs longer fails with "timed out
/// after {seconds} s". A value out of range, a second PROCTOR_TIMEOUT, or
/// one on a benchmark does not compile.
///
/// Suites. An executable whose tests are integration tests says so once, at
/// namespace scope in any of its translation units:
///     PROCTOR_INTEGRATION_SUITE();
/// Its tests are then held to the integration time thresholds rather than
/// the unit ones.

#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

#include "proctor/bench.h"
#include "proctor/detail/death.h"
#include "proctor/detail/describe.h"
#include "proctor/detail/expression.h"
#include "proctor/detail/failure.h"
#include "proctor/detail/record.h"
#include "proctor/detail/section.h"
#include "proctor/detail/shapes.h"
#include "proctor/detail/warnings.h"

/// Flushes the C++ standard streams of a test executable; the harness calls
/// it after each test so that buffered output lands with the test that
/// wrote it. Defined here, in the executables that define tests, so that an
/// executable without tests does not carry the streams.
extern "C" [[gnu::used]] inline void proctor_detail_flush_standard_streams() {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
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
    asm(".pushsection proctor_records,\"aR\",@progbits\n\t.balign 4\n\t.long 44\n\t"              \
        ".long %c0\n\t.long %c1\n\t.long %c2\n\t.long %c3\n\t.long %c4 - .\n\t.long %c5 - .\n\t"  \
        ".long %c6 - .\n\t.long %c7 - .\n\t" count_slot ".long %c9 - .\n\t.popsection"            \
        :                                                                                         \
        : "i"(static_cast<unsigned>(::proctor::detail::RecordKind::kind)),                        \
          "i"(static_cast<unsigned>(__LINE__)), "i"(::proctor::detail::record_flags(attributes)), \
          "i"(attributes.timeout_ms), "i"(#name), "i"(__FILE__), "i"(__PRETTY_FUNCTION__),        \
          "i"(run), "i"(count), "i"(&proctor_detail_name_##name));                                \
    return attributes.expected_failure;                                                           \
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
    asm(".pushsection proctor_records,\"aR\",@progbits\n\t.balign 4\n\t.long 44\n\t"      \
        ".long 2\n\t.long 0\n\t.long 0\n\t.long 0\n\t.long 0\n\t.long 0\n\t.long 0\n\t"   \
        ".long 0\n\t.long 0\n\t.long 0\n\t.popsection");                                  \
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
#define PROCTOR_SECTION(description)                                     \
  if (const ::proctor::detail::SectionGuard PROCTOR_DETAIL_CONCAT(       \
          proctor_detail_section_, __COUNTER__){(description), __FILE__, \
                                                static_cast<unsigned>(__LINE__)})

/// The time limit of a test, in seconds (a positive number, at most
/// 4,000,000), as an attribute.
#define PROCTOR_TIMEOUT(seconds) ::proctor::detail::timeout_attribute(seconds)

#define PROCTOR_DETAIL_SITE(severity) \
  ::proctor::detail::CheckSite { __FILE__, __LINE__, ::proctor::detail::Severity::severity }

#define PROCTOR_DETAIL_CHECK(severity, ...)                                              \
  do {                                                                                   \
    PROCTOR_DETAIL_MACRO_WARNINGS_OFF                                                    \
    ::proctor::detail::check_expression(PROCTOR_DETAIL_SITE(severity), #__VA_ARGS__,     \
                                        ::proctor::detail::Decomposer{} <= __VA_ARGS__); \
    PROCTOR_DETAIL_WARNINGS_POP                                                          \
  } while (false)

#define PROCTOR_DETAIL_COMPARE(severity, operation, a, b)                                          \
  ::proctor::detail::check_comparison<::proctor::detail::operation>(PROCTOR_DETAIL_SITE(severity), \
                                                                    (a), (b), #a, #b)

#define PROCTOR_DETAIL_NEAR(severity, a, b, tolerance)                                        \
  ::proctor::detail::check_near(PROCTOR_DETAIL_SITE(severity), (a), (b), (tolerance), #a, #b, \
                                #tolerance)

#define PROCTOR_DETAIL_THROWS(severity, statement, Type)                                   \
  do {                                                                                     \
    PROCTOR_DETAIL_MACRO_WARNINGS_OFF                                                      \
    ::proctor::detail::Thrown proctor_detail_thrown = ::proctor::detail::Thrown::kNothing; \
    ::std::string proctor_detail_actual;                                                   \
    try {                                                                                  \
      (void)(statement);                                                                   \
    } catch (const ::proctor::detail::TestFailure&) {                                      \
      throw;                                                                               \
    } catch (const Type&) {                                                                \
      proctor_detail_thrown = ::proctor::detail::Thrown::kMatching;                        \
    } catch (...) {                                                                        \
      proctor_detail_thrown = ::proctor::detail::Thrown::kOther;                           \
      proctor_detail_actual = ::proctor::detail::describe_current_exception_object();      \
    }                                                                                      \
    if (proctor_detail_thrown != ::proctor::detail::Thrown::kMatching) {                   \
      ::proctor::detail::fail_throws(PROCTOR_DETAIL_SITE(severity), #statement, #Type,     \
                                     proctor_detail_thrown, proctor_detail_actual);        \
    }                                                                                      \
    PROCTOR_DETAIL_WARNINGS_POP                                                            \
  } while (false)

#define PROCTOR_DETAIL_THROWS_WITH(severity, statement, text)                              \
  do {                                                                                     \
    PROCTOR_DETAIL_MACRO_WARNINGS_OFF                                                      \
    ::proctor::detail::Thrown proctor_detail_thrown = ::proctor::detail::Thrown::kNothing; \
    ::std::string proctor_detail_actual;                                                   \
    try {                                                                                  \
      (void)(statement);                                                                   \
    } catch (const ::proctor::detail::TestFailure&) {                                      \
      throw;                                                                               \
    } catch (...) {                                                                        \
      proctor_detail_thrown =                                                              \
          ::proctor::detail::current_exception_contains((text), proctor_detail_actual)     \
              ? ::proctor::detail::Thrown::kMatching                                       \
              : ::proctor::detail::Thrown::kOther;                                         \
    }                                                                                      \
    if (proctor_detail_thrown != ::proctor::detail::Thrown::kMatching) {                   \
      ::proctor::detail::fail_throws(                                                      \
          PROCTOR_DETAIL_SITE(severity), #statement,                                       \
          "a message containing " + ::proctor::detail::describe_string(text),              \
          proctor_detail_thrown, proctor_detail_actual);                                   \
    }                                                                                      \
    PROCTOR_DETAIL_WARNINGS_POP                                                            \
  } while (false)

#define PROCTOR_DETAIL_NO_THROW(severity, ...)                                                \
  do {                                                                                        \
    PROCTOR_DETAIL_MACRO_WARNINGS_OFF                                                         \
    try {                                                                                     \
      (void)(__VA_ARGS__);                                                                    \
    } catch (const ::proctor::detail::TestFailure&) {                                         \
      throw;                                                                                  \
    } catch (...) {                                                                           \
      ::proctor::detail::fail_throws(PROCTOR_DETAIL_SITE(severity), #__VA_ARGS__, "nothing",  \
                                     ::proctor::detail::Thrown::kOther,                       \
                                     ::proctor::detail::describe_current_exception_object()); \
    }                                                                                         \
    PROCTOR_DETAIL_WARNINGS_POP                                                               \
  } while (false)

/// Checks that end the test when they fail.
#define PROCTOR_ASSERT(...) PROCTOR_DETAIL_CHECK(kFatal, __VA_ARGS__)
#define PROCTOR_ASSERT_EQ(a, b) PROCTOR_DETAIL_COMPARE(kFatal, Equal, a, b)
#define PROCTOR_ASSERT_NE(a, b) PROCTOR_DETAIL_COMPARE(kFatal, NotEqual, a, b)
#define PROCTOR_ASSERT_LT(a, b) PROCTOR_DETAIL_COMPARE(kFatal, Less, a, b)
#define PROCTOR_ASSERT_LE(a, b) PROCTOR_DETAIL_COMPARE(kFatal, LessEqual, a, b)
#define PROCTOR_ASSERT_GT(a, b) PROCTOR_DETAIL_COMPARE(kFatal, Greater, a, b)
#define PROCTOR_ASSERT_GE(a, b) PROCTOR_DETAIL_COMPARE(kFatal, GreaterEqual, a, b)
#define PROCTOR_ASSERT_NEAR(a, b, tolerance) PROCTOR_DETAIL_NEAR(kFatal, a, b, tolerance)
#define PROCTOR_ASSERT_THROWS(statement, Type) PROCTOR_DETAIL_THROWS(kFatal, statement, Type)
#define PROCTOR_ASSERT_THROWS_WITH(statement, text) \
  PROCTOR_DETAIL_THROWS_WITH(kFatal, statement, text)
#define PROCTOR_ASSERT_NO_THROW(...) PROCTOR_DETAIL_NO_THROW(kFatal, __VA_ARGS__)

/// Their twins that record the failure and let the test go on.
#define PROCTOR_EXPECT(...) PROCTOR_DETAIL_CHECK(kNonFatal, __VA_ARGS__)
#define PROCTOR_EXPECT_EQ(a, b) PROCTOR_DETAIL_COMPARE(kNonFatal, Equal, a, b)
#define PROCTOR_EXPECT_NE(a, b) PROCTOR_DETAIL_COMPARE(kNonFatal, NotEqual, a, b)
#define PROCTOR_EXPECT_LT(a, b) PROCTOR_DETAIL_COMPARE(kNonFatal, Less, a, b)
#define PROCTOR_EXPECT_LE(a, b) PROCTOR_DETAIL_COMPARE(kNonFatal, LessEqual, a, b)
#define PROCTOR_EXPECT_GT(a, b) PROCTOR_DETAIL_COMPARE(kNonFatal, Greater, a, b)
#define PROCTOR_EXPECT_GE(a, b) PROCTOR_DETAIL_COMPARE(kNonFatal, GreaterEqual, a, b)
#define PROCTOR_EXPECT_NEAR(a, b, tolerance) PROCTOR_DETAIL_NEAR(kNonFatal, a, b, tolerance)
#define PROCTOR_EXPECT_THROWS(statement, Type) PROCTOR_DETAIL_THROWS(kNonFatal, statement, Type)
#define PROCTOR_EXPECT_THROWS_WITH(statement, text) \
  PROCTOR_DETAIL_THROWS_WITH(kNonFatal, statement, text)
#define PROCTOR_EXPECT_NO_THROW(...) PROCTOR_DETAIL_NO_THROW(kNonFatal, __VA_ARGS__)

/// Fails the test at once with `message` (anything a std::string_view can
/// be made from).
#define PROCTOR_FAIL(message) ::proctor::detail::fail_explicitly(__FILE__, __LINE__, (message))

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
