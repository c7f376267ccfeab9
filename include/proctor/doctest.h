/*
 * Maps doctest's macros onto proctor's registration, sections and checks. During static
 * initialization a test case multiplies its name and decorators into a Spec and hands it to
 * add_case with the address of its body; within one file these calls run in source order, so
 * TEST_SUITE_BEGIN and TEST_SUITE_END take effect between the cases around them. run() then starts
 * the harness. Inside a body, boolean and comparison checks forward to proctor's ASSERT or EXPECT
 * macros under a guard for exceptions, and the THROWS family goes through check_throws. INFO,
 * MESSAGE and FAIL first build their text in a Stream.
 */
#pragma once

/// Tests written in doctest's dialect, run by proctor. A suite moves by its
/// build alone: proctor::doctest (or proctor::doctest_main, which defines
/// main) puts this header where <doctest/doctest.h>, <doctest.h> and
/// "doctest.hpp" are looked for. docs/doctest.md lists what is supported:
///
///   TEST_CASE("parses a flag") { }          the test "parses a flag"
///   TEST_CASE_TEMPLATE("grows", T, int, B)  "grows<int>", "grows<B>"
///   SUBCASE("empty") { }                    a section of the body
///
/// Each test case runs in a worker process; doctest::skip() makes it an
/// ignored test, doctest::timeout(s) a time limit that ends a hung test.

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>

#include "proctor/proctor.h"

namespace doctest {

/// The decorators a test case's name is multiplied by.
struct test_suite {
  // Stores the pointer, not the characters, so the string has to outlive every use of the
  // decorator; a literal does.
  explicit test_suite(const char* a_name) : name(a_name) {}
  const char* name;
};
// The flag makes the decorator conditional: `skip()` sets it, while `skip(false)` leaves the case
// to run, so a suite can write `skip(sizeof(void*) == 4)`.
struct skip {
  explicit skip(bool a_skipped = true) : skipped(a_skipped) {}
  bool skipped;
};
// Conditional in the same way as skip: `should_fail()` is true and `should_fail(false)` is as good
// as no decorator.
struct should_fail {
  explicit should_fail(bool a_failing = true) : failing(a_failing) {}
  bool failing;
};
// There is no default, so a limit has to be written out; being a double it can hold a fraction, as
// in `timeout(0.5)`.
struct timeout {
  explicit timeout(double a_seconds) : seconds(a_seconds) {}
  double seconds;
};
// Accepted so that a case carrying one compiles; the operator* that takes it drops it, and the
// text never reaches add_case.
struct description {
  explicit description(const char* a_text) : text(a_text) {}
  const char* text;
};

}  // namespace doctest

namespace proctor::detail::doctest {

/// A test case's name and decorators: `"name" * doctest::skip()`.
struct Spec {
  const char* name = "";
  // Null until a test_suite decorator is applied, which is how add_case can tell that its own
  // `suite` argument should count.
  const char* suite = nullptr;
  bool skipped = false;
  bool should_fail = false;
  // Stays 0 when the case has no timeout decorator.
  double timeout_seconds = 0;
};

// The Spec is taken by value and handed back, so a chain threads one through from left to right:
// `Spec() * "a" * skip()` groups as `(Spec() * "a") * skip()`. A Spec has to come first, because a
// string literal multiplied by a decorator matches none of these overloads. If the same kind of
// operand appears twice, the later one wins.
inline Spec operator*(Spec spec, const char* name) {
  spec.name = name;
  return spec;
}
// The leading `::` is needed: within this namespace a plain `doctest` means
// proctor::detail::doctest, not the namespace that holds the decorators.
inline Spec operator*(Spec spec, const ::doctest::test_suite& suite) {
  spec.suite = suite.name;
  return spec;
}
inline Spec operator*(Spec spec, const ::doctest::skip& skip) {
  spec.skipped = skip.skipped;
  return spec;
}
inline Spec operator*(Spec spec, const ::doctest::should_fail& should_fail) {
  spec.should_fail = should_fail.failing;
  return spec;
}
inline Spec operator*(Spec spec, const ::doctest::timeout& timeout) {
  spec.timeout_seconds = timeout.seconds;
  return spec;
}
inline Spec operator*(Spec spec, const ::doctest::description&) { return spec; }

/// Adds the test case `spec` whose body is `body`, named as written (a
/// second case of the same name gets " (2)", and so on), in the test
/// suite `suite` unless its decorators name one. A template case's
/// instance is named "{name}<{type}>", the type read from `type_function`,
/// the compiler's spelling of type_function<T> (null for a plain case).
int add_case(const Spec& spec, void (*body)(), const char* suite, const char* file, unsigned line,
             const char* type_function = nullptr);

/// Its __PRETTY_FUNCTION__ names T as the compiler spells it.
template <class T>
const char* type_function() {
  // The array behind this has static storage duration, so the returned pointer stays valid after
  // the call.
  return __PRETTY_FUNCTION__;
}

/// TEST_SUITE_BEGIN / TEST_SUITE_END: the suite of the cases added after
/// it in the same file, until the end.
int set_suite(const char* name);

/// The message of the exception being handled (its what()); call only
/// inside a catch block.
std::string current_exception_message();

/// Fails the check at `site` with `message`.
void fail(const CheckSite& site, const std::string& message);

/// `text` quoted, as failures print it.
std::string to_string_of(const std::string& text);

/// The exception being handled: "{type}: {what}"; call only inside a
/// catch block.
std::string current_exception_text();

/// A check whose expression threw: "{spelling}\n  threw: {exception}" at
/// `site`, which ends the test for a fatal one; call only inside a catch
/// block.
void threw_in_check(const CheckSite& site, const char* spelling);

/// The exception checks: `statement` throws a `Type` (any type for void)
/// whose message is `expected` (any message for null).
template <class Type, class Statement>
void check_throws(const CheckSite& site, const char* spelling, const char* type_spelling,
                  const char* expected, const Statement& statement) {
  // These four variables carry what the handlers learn out of the try block, because the report is
  // put together only after the exception has been dealt with.
  bool threw = false;
  bool right_type = false;
  std::string message;
  std::string thrown;
  try {
    statement();
  } catch (const TestFailure&) {
    // A TestFailure is proctor's own signal, raised by a check inside the statement, and not an
    // exception under test. It has to be caught ahead of `catch (...)`; otherwise a failed fatal
    // check within the statement would count as the expected throw and the test would carry on.
    throw;
  } catch (...) {
    threw = true;
    // Both texts are read here because the functions that make them work only while the exception
    // is being handled.
    message = current_exception_message();
    thrown = current_exception_text();
    // With void any exception will do. The branch must be constexpr, since `const void&` in the
    // other one would not compile.
    if constexpr (std::is_void_v<Type>) {
      right_type = true;
    } else {
      // Rethrowing inside a nested try lets the language's own handler matching decide the type,
      // so derived classes count: a thrown std::out_of_range satisfies a `Type` of
      // std::logic_error. The empty `catch (...)` absorbs a mismatch, leaving right_type false for
      // the report below.
      try {
        throw;
      } catch (const Type&) {
        right_type = true;
      } catch (...) {
      }
    }
  }
  // The message has to equal `expected` in full; a substring is not enough. A null `expected`
  // skips the comparison.
  if (threw && right_type && (expected == nullptr || message == expected)) return;
  // Builds what was asked for, then what happened. `CHECK_THROWS_WITH(f(), "bad")` where f throws
  // an exception saying "worse" reads `f() throws with message "bad"`, then on the next line `but
  // its message was "worse"`.
  std::string text = spelling;
  text += " throws";
  if (type_spelling != nullptr) {
    text += ' ';
    text += type_spelling;
  }
  if (expected != nullptr) {
    text += " with message ";
    text += to_string_of(std::string(expected));
  }
  // The order matters: without a throw there is no type to speak of, and a wrong type is reported
  // before the message is considered, so the last branch is reached only when the message alone
  // differs.
  if (!threw) {
    text += "\n  but it threw nothing";
  } else if (!right_type) {
    text += "\n  but it threw " + thrown;
  } else {
    text += "\n  but its message was " + to_string_of(message);
  }
  // Called outside the try block, so that anything fail throws to end the test is not swallowed by
  // the handlers above.
  fail(site, text);
}

/// The parts of INFO, CAPTURE and MESSAGE, streamed.
class Stream {
 public:
  // Takes any value that std::ostream can print and returns the Stream, so a chain such as
  // `Stream() << "n = " << n` works on a temporary that lives until the end of the full
  // expression.
  template <class T>
  Stream& operator<<(const T& value) {
    out_ << value;
    return *this;
  }
  std::string str() const { return out_.str(); }

 private:
  std::ostringstream out_{};
};

// Passes the length along with the pointer, so text with an embedded NUL is handed over whole,
// where the `const char*` constructor would have no length to go by.
inline Text info_text(const std::string& text) { return Text(Chars{text.data(), text.size()}); }

/// MESSAGE: "file:line: message: {text}" on the test's standard output.
void message(const char* file, unsigned line, const std::string& text);

/// Runs the harness over the registered cases and ends the process.
int run(int argc, char** argv);

}  // namespace proctor::detail::doctest

namespace doctest {

/// doctest's Context, for a main of the suite's own: the command line is
/// proctor's, and run() runs the harness and ends the process.
class Context {
 public:
  Context() = default;
  // Same as default construction followed by applyCommandLine.
  Context(int argc, char** argv) { applyCommandLine(argc, argv); }
  // Keeps only the pointer, so the argument array must still exist when run() is called. A second
  // call replaces the first.
  void applyCommandLine(int argc, char** argv) {
    argc_ = argc;
    argv_ = argv;
  }
  template <class T>
  void setOption(const char*, const T&) {}
  void addFilter(const char*, const char*) {}
  void clearFilters() {}
  // Without a command line this passes 0 and a null argv.
  int run() { return ::proctor::detail::doctest::run(argc_, argv_); }
  // Constant, so a main that asks this after run() takes its exit path.
  bool shouldExit() const { return true; }

 private:
  int argc_ = 0;
  char** argv_ = nullptr;
};

}  // namespace doctest

// The default suite of the cases outside TEST_SUITE.
namespace proctor_doctest_suite_ns {
// Registrations call `proctor_doctest_suite_ns::current()` without a leading `::`, so name lookup
// starts in the innermost enclosing namespace. TEST_SUITE nests a namespace of the same name with
// its own current(), which hides this one; outside a suite the lookup ends here and yields null.
inline const char* current() { return nullptr; }
}  // namespace proctor_doctest_suite_ns

#if defined(__clang__)
// Registration relies on a static initialized by a function call, which is what clang's
// -Wglobal-constructors reports. Each OFF pushes the diagnostic state, so it must be matched by a
// POP.
#define PROCTOR_DOCTEST_REGISTRATION_WARNINGS_OFF_ \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic push)     \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wglobal-constructors")
#define PROCTOR_DOCTEST_REGISTRATION_WARNINGS_POP_ PROCTOR_DETAIL_PRAGMA(clang diagnostic pop)
#else
#define PROCTOR_DOCTEST_REGISTRATION_WARNINGS_OFF_
#define PROCTOR_DOCTEST_REGISTRATION_WARNINGS_POP_
#endif

// Declares the body, registers its address, then ends with the function's header so that the
// braces the user writes become its definition. The int is there only to make add_case run during
// static initialization. Putting `Spec() *` in front of the arguments turns `"a" *
// doctest::skip()` into a valid chain.
#define PROCTOR_DOCTEST_CASE_(id, ...)                                                            \
  static void id();                                                                               \
  PROCTOR_DOCTEST_REGISTRATION_WARNINGS_OFF_                                                      \
  static const int PROCTOR_DETAIL_CONCAT(id, _registered) = ::proctor::detail::doctest::add_case( \
      ::proctor::detail::doctest::Spec() * __VA_ARGS__, &id, proctor_doctest_suite_ns::current(), \
      __FILE__, static_cast<unsigned>(__LINE__));                                                 \
  PROCTOR_DOCTEST_REGISTRATION_WARNINGS_POP_                                                      \
  static void id()

// `__COUNTER__` is expanded once here and passed on as `id`, so the declaration, the registration
// and the definition agree on the name; using it again inside the inner macro would give a
// different number each time.
#define DOCTEST_TEST_CASE(...) \
  PROCTOR_DOCTEST_CASE_(PROCTOR_DETAIL_CONCAT(proctor_doctest_case_, __COUNTER__), __VA_ARGS__)
// The prefix is joined to the name by literal concatenation, so the name must begin with a string
// literal.
#define DOCTEST_SCENARIO(name) DOCTEST_TEST_CASE("  Scenario: " name)

// The body becomes a member of a struct derived from the fixture, which lets it use the fixture's
// public and protected members by plain name. The static function creates a new object each time
// it runs, so setup in the constructor and cleanup in the destructor surround every run of the
// body. The unnamed namespace keeps the struct local to its file.
#define PROCTOR_DOCTEST_FIXTURE_(id, fixture, ...)                                                \
  namespace {                                                                                     \
  struct PROCTOR_DETAIL_CONCAT(id, _fixture) : fixture {                                          \
    void proctor_doctest_body();                                                                  \
  };                                                                                              \
  }                                                                                               \
  static void id() {                                                                              \
    PROCTOR_DETAIL_CONCAT(id, _fixture) proctor_doctest_fixture;                                  \
    proctor_doctest_fixture.proctor_doctest_body();                                               \
  }                                                                                               \
  PROCTOR_DOCTEST_REGISTRATION_WARNINGS_OFF_                                                      \
  static const int PROCTOR_DETAIL_CONCAT(id, _registered) = ::proctor::detail::doctest::add_case( \
      ::proctor::detail::doctest::Spec() * __VA_ARGS__, &id, proctor_doctest_suite_ns::current(), \
      __FILE__, static_cast<unsigned>(__LINE__));                                                 \
  PROCTOR_DOCTEST_REGISTRATION_WARNINGS_POP_                                                      \
  void PROCTOR_DETAIL_CONCAT(id, _fixture)::proctor_doctest_body()
#define DOCTEST_TEST_CASE_FIXTURE(fixture, ...)                                                \
  PROCTOR_DOCTEST_FIXTURE_(PROCTOR_DETAIL_CONCAT(proctor_doctest_case_, __COUNTER__), fixture, \
                           __VA_ARGS__)

// Registers one case per type. The fold over the comma operator calls add_case from left to right,
// so `TEST_CASE_TEMPLATE("grows", T, int, B)` adds the int instance and then the B one, each with
// its own `&id<Types>` and its own type_function for the name. The body template is declared
// first, because the registration takes its address, and defined last by the user's braces.
#define PROCTOR_DOCTEST_TEMPLATE_(id, spec, T, ...)                                                \
  template <class T>                                                                               \
  static void id();                                                                                \
  template <class... Types>                                                                        \
  static int PROCTOR_DETAIL_CONCAT(id, _register)(const ::proctor::detail::doctest::Spec& spec_,   \
                                                  const char* suite_, unsigned line_) {            \
    (::proctor::detail::doctest::add_case(spec_, &id<Types>, suite_, __FILE__, line_,              \
                                          ::proctor::detail::doctest::type_function<Types>()),     \
     ...);                                                                                         \
    return 0;                                                                                      \
  }                                                                                                \
  PROCTOR_DOCTEST_REGISTRATION_WARNINGS_OFF_                                                       \
  static const int PROCTOR_DETAIL_CONCAT(id, _registered) =                                        \
      PROCTOR_DETAIL_CONCAT(id, _register)<__VA_ARGS__>(::proctor::detail::doctest::Spec() * spec, \
                                                        proctor_doctest_suite_ns::current(),       \
                                                        static_cast<unsigned>(__LINE__));          \
  PROCTOR_DOCTEST_REGISTRATION_WARNINGS_POP_                                                       \
  template <class T>                                                                               \
  static void id()
#define DOCTEST_TEST_CASE_TEMPLATE(spec, T, ...)                                                \
  PROCTOR_DOCTEST_TEMPLATE_(PROCTOR_DETAIL_CONCAT(proctor_doctest_case_, __COUNTER__), spec, T, \
                            __VA_ARGS__)

// Opens namespace `id` twice: first to define the current() that cases inside will find, then to
// leave it open for the user's braces. In nested suites the innermost name is the one found.
#define PROCTOR_DOCTEST_SUITE_(id, name)        \
  namespace id {                                \
  namespace proctor_doctest_suite_ns {          \
  inline const char* current() { return name; } \
  }                                             \
  }                                             \
  namespace id
#define DOCTEST_TEST_SUITE(name) \
  PROCTOR_DOCTEST_SUITE_(PROCTOR_DETAIL_CONCAT(proctor_doctest_suite_, __COUNTER__), name)
// Works by initialization order and not by scope: set_suite runs after the registrations above it
// in the file and before those below. The closing static_assert absorbs the semicolon written
// after the macro.
#define DOCTEST_TEST_SUITE_BEGIN(name)                                                \
  PROCTOR_DOCTEST_REGISTRATION_WARNINGS_OFF_                                          \
  static const int PROCTOR_DETAIL_CONCAT(proctor_doctest_suite_begin_, __COUNTER__) = \
      ::proctor::detail::doctest::set_suite(name);                                    \
  PROCTOR_DOCTEST_REGISTRATION_WARNINGS_POP_                                          \
  static_assert(true)
// Takes no parentheses; the null name clears what TEST_SUITE_BEGIN set.
#define DOCTEST_TEST_SUITE_END                                                      \
  PROCTOR_DOCTEST_REGISTRATION_WARNINGS_OFF_                                        \
  static const int PROCTOR_DETAIL_CONCAT(proctor_doctest_suite_end_, __COUNTER__) = \
      ::proctor::detail::doctest::set_suite(nullptr);                               \
  PROCTOR_DOCTEST_REGISTRATION_WARNINGS_POP_                                        \
  static_assert(true)

#define DOCTEST_SUBCASE(name) PROCTOR_SECTION(name)
// The prefixes of these five are padded to ten characters, so their colons line up when printed
// one below another. They are part of the section's name, and `name` must be a string literal.
#define DOCTEST_GIVEN(name) DOCTEST_SUBCASE("   Given: " name)
#define DOCTEST_WHEN(name) DOCTEST_SUBCASE("    When: " name)
#define DOCTEST_AND_WHEN(name) DOCTEST_SUBCASE("And when: " name)
#define DOCTEST_THEN(name) DOCTEST_SUBCASE("    Then: " name)
#define DOCTEST_AND_THEN(name) DOCTEST_SUBCASE("     And: " name)

// ---- checks ----------------------------------------------------------------

// A check as doctest has it: an exception its expression throws is that
// check's failure, and a CHECK goes on after it.
#define PROCTOR_DOCTEST_GUARDED_(severity, spelling, check)                                \
  do {                                                                                     \
    const ::proctor::detail::CheckMark* const proctor_doctest_outer =                      \
        ::proctor::detail::t_check_in_progress;                                            \
    try {                                                                                  \
      check;                                                                               \
    } catch (const ::proctor::detail::TestFailure&) {                                      \
      throw;                                                                               \
    } catch (...) {                                                                        \
      ::proctor::detail::t_check_in_progress = proctor_doctest_outer;                      \
      ::proctor::detail::doctest::threw_in_check(PROCTOR_DETAIL_SITE(severity), spelling); \
    }                                                                                      \
  } while (false)

// The severity and the inner macro have to agree: kFatal governs the case where the expression
// throws, PROCTOR_ASSERT the one where it is merely false. DOCTEST_CHECK pairs kNonFatal with
// PROCTOR_EXPECT in the same way.
#define DOCTEST_REQUIRE(...) \
  PROCTOR_DOCTEST_GUARDED_(kFatal, #__VA_ARGS__, PROCTOR_ASSERT(__VA_ARGS__))
#define DOCTEST_CHECK(...) \
  PROCTOR_DOCTEST_GUARDED_(kNonFatal, #__VA_ARGS__, PROCTOR_EXPECT(__VA_ARGS__))
// The parentheses make the negation cover the whole expression: `a == b` turns into `!(a == b)`
// and not `!a == b`. The spelling is built to match.
#define DOCTEST_REQUIRE_FALSE(...) \
  PROCTOR_DOCTEST_GUARDED_(kFatal, "!(" #__VA_ARGS__ ")", PROCTOR_ASSERT(!(__VA_ARGS__)))
#define DOCTEST_CHECK_FALSE(...) \
  PROCTOR_DOCTEST_GUARDED_(kNonFatal, "!(" #__VA_ARGS__ ")", PROCTOR_EXPECT(!(__VA_ARGS__)))
// Adjacent literals join into the spelling, so `CHECK_EQ(n, 3)` gives "n == 3". That text is used
// when evaluating an operand throws; otherwise the report is left to `macro`.
#define PROCTOR_DOCTEST_COMPARE_(severity, macro, symbol, a, b) \
  PROCTOR_DOCTEST_GUARDED_(severity, #a " " symbol " " #b, macro(a, b))
#define DOCTEST_REQUIRE_EQ(a, b) PROCTOR_DOCTEST_COMPARE_(kFatal, PROCTOR_ASSERT_EQ, "==", a, b)
#define DOCTEST_REQUIRE_NE(a, b) PROCTOR_DOCTEST_COMPARE_(kFatal, PROCTOR_ASSERT_NE, "!=", a, b)
#define DOCTEST_REQUIRE_LT(a, b) PROCTOR_DOCTEST_COMPARE_(kFatal, PROCTOR_ASSERT_LT, "<", a, b)
#define DOCTEST_REQUIRE_LE(a, b) PROCTOR_DOCTEST_COMPARE_(kFatal, PROCTOR_ASSERT_LE, "<=", a, b)
#define DOCTEST_REQUIRE_GT(a, b) PROCTOR_DOCTEST_COMPARE_(kFatal, PROCTOR_ASSERT_GT, ">", a, b)
#define DOCTEST_REQUIRE_GE(a, b) PROCTOR_DOCTEST_COMPARE_(kFatal, PROCTOR_ASSERT_GE, ">=", a, b)
#define DOCTEST_CHECK_EQ(a, b) PROCTOR_DOCTEST_COMPARE_(kNonFatal, PROCTOR_EXPECT_EQ, "==", a, b)
#define DOCTEST_CHECK_NE(a, b) PROCTOR_DOCTEST_COMPARE_(kNonFatal, PROCTOR_EXPECT_NE, "!=", a, b)
#define DOCTEST_CHECK_LT(a, b) PROCTOR_DOCTEST_COMPARE_(kNonFatal, PROCTOR_EXPECT_LT, "<", a, b)
#define DOCTEST_CHECK_LE(a, b) PROCTOR_DOCTEST_COMPARE_(kNonFatal, PROCTOR_EXPECT_LE, "<=", a, b)
#define DOCTEST_CHECK_GT(a, b) PROCTOR_DOCTEST_COMPARE_(kNonFatal, PROCTOR_EXPECT_GT, ">", a, b)
#define DOCTEST_CHECK_GE(a, b) PROCTOR_DOCTEST_COMPARE_(kNonFatal, PROCTOR_EXPECT_GE, ">=", a, b)
#define DOCTEST_REQUIRE_UNARY(...) DOCTEST_REQUIRE(__VA_ARGS__)
#define DOCTEST_CHECK_UNARY(...) DOCTEST_CHECK(__VA_ARGS__)
#define DOCTEST_REQUIRE_UNARY_FALSE(...) DOCTEST_REQUIRE_FALSE(__VA_ARGS__)
#define DOCTEST_CHECK_UNARY_FALSE(...) DOCTEST_CHECK_FALSE(__VA_ARGS__)

// The expression appears once as text and once in a lambda, which check_throws runs inside its try
// block. Capturing by reference lets it use and change the test's locals, and the cast to void
// accepts a result of any type.
#define PROCTOR_DOCTEST_THROWS_(severity, expression, Type, type_spelling, expected) \
  do {                                                                               \
    PROCTOR_DETAIL_MACRO_WARNINGS_OFF                                                \
    PROCTOR_DETAIL_REACH(severity, #expression);                                     \
    ::proctor::detail::doctest::check_throws<Type>(                                  \
        proctor_detail_reached.site, #expression, type_spelling, expected,           \
        [&]() -> void { static_cast<void>(expression); });                           \
    PROCTOR_DETAIL_WARNINGS_POP                                                      \
  } while (false)

// The added parentheses keep an expression with a bare comma, such as `make<int, long>()`,
// together as one macro argument; they also show up in the reported spelling.
#define DOCTEST_REQUIRE_THROWS(...) \
  PROCTOR_DOCTEST_THROWS_(kFatal, (__VA_ARGS__), void, nullptr, nullptr)
#define DOCTEST_CHECK_THROWS(...) \
  PROCTOR_DOCTEST_THROWS_(kNonFatal, (__VA_ARGS__), void, nullptr, nullptr)
// The type is passed twice, as the type to catch and as the text to report.
#define DOCTEST_REQUIRE_THROWS_AS(expression, ...) \
  PROCTOR_DOCTEST_THROWS_(kFatal, expression, __VA_ARGS__, #__VA_ARGS__, nullptr)
#define DOCTEST_CHECK_THROWS_AS(expression, ...) \
  PROCTOR_DOCTEST_THROWS_(kNonFatal, expression, __VA_ARGS__, #__VA_ARGS__, nullptr)
#define DOCTEST_REQUIRE_THROWS_WITH(expression, message) \
  PROCTOR_DOCTEST_THROWS_(kFatal, expression, void, nullptr, message)
#define DOCTEST_CHECK_THROWS_WITH(expression, message) \
  PROCTOR_DOCTEST_THROWS_(kNonFatal, expression, void, nullptr, message)
// Users write the message before the type, while the inner macro takes the type first, so the two
// are swapped here.
#define DOCTEST_REQUIRE_THROWS_WITH_AS(expression, message, ...) \
  PROCTOR_DOCTEST_THROWS_(kFatal, expression, __VA_ARGS__, #__VA_ARGS__, message)
#define DOCTEST_CHECK_THROWS_WITH_AS(expression, message, ...) \
  PROCTOR_DOCTEST_THROWS_(kNonFatal, expression, __VA_ARGS__, #__VA_ARGS__, message)
// Goes straight to proctor's own check, without the guard used for the other boolean checks.
#define DOCTEST_REQUIRE_NOTHROW(...) PROCTOR_ASSERT_NO_THROW(__VA_ARGS__)
#define DOCTEST_CHECK_NOTHROW(...) PROCTOR_EXPECT_NO_THROW(__VA_ARGS__)

// The text is built when this line runs, so later changes to the values do not show in it. The
// ScopedInfo is a local variable and lasts to the end of the enclosing block. An operator that
// binds more loosely than `<<`, such as `==` or `?:`, needs parentheses around it.
#define DOCTEST_INFO(...)                                                        \
  const ::proctor::detail::ScopedInfo PROCTOR_DETAIL_CONCAT(                     \
      proctor_doctest_info_, __COUNTER__)(::proctor::detail::doctest::info_text( \
      (::proctor::detail::doctest::Stream() << __VA_ARGS__).str()))
// With x equal to 5 this gives "x := 5". The parentheses let an expression such as `a == b` be
// streamed as one value.
#define DOCTEST_CAPTURE(x) DOCTEST_INFO(#x " := " << (x))
// Not a check: it passes no site or severity, only the place and the text.
#define DOCTEST_MESSAGE(...)                                                     \
  ::proctor::detail::doctest::message(__FILE__, static_cast<unsigned>(__LINE__), \
                                      (::proctor::detail::doctest::Stream() << __VA_ARGS__).str())
// Differs from DOCTEST_FAIL only in the severity placed in the site.
#define DOCTEST_FAIL_CHECK(...)                                    \
  ::proctor::detail::doctest::fail(PROCTOR_DETAIL_SITE(kNonFatal), \
                                   (::proctor::detail::doctest::Stream() << __VA_ARGS__).str())
#define DOCTEST_FAIL(...)                                       \
  ::proctor::detail::doctest::fail(PROCTOR_DETAIL_SITE(kFatal), \
                                   (::proctor::detail::doctest::Stream() << __VA_ARGS__).str())

#if defined(DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN)
// Not inline, so the macro may be defined in just one source file of a program.
int main(int argc, char** argv) { return ::proctor::detail::doctest::run(argc, argv); }
#endif

#if !defined(DOCTEST_CONFIG_NO_SHORT_MACRO_NAMES)
// The short names simply forward. An argument that is itself a macro is expanded on the way, so
// with N defined as 3, `CHECK(n == N)` passes on the spelling "n == 3". Defining
// DOCTEST_CONFIG_NO_SHORT_MACRO_NAMES before the include leaves names such as CHECK and INFO free
// for other headers.
#define TEST_CASE(...) DOCTEST_TEST_CASE(__VA_ARGS__)
#define TEST_CASE_FIXTURE(fixture, ...) DOCTEST_TEST_CASE_FIXTURE(fixture, __VA_ARGS__)
#define TEST_CASE_TEMPLATE(spec, T, ...) DOCTEST_TEST_CASE_TEMPLATE(spec, T, __VA_ARGS__)
#define SCENARIO(name) DOCTEST_SCENARIO(name)
#define TEST_SUITE(name) DOCTEST_TEST_SUITE(name)
#define TEST_SUITE_BEGIN(name) DOCTEST_TEST_SUITE_BEGIN(name)
#define TEST_SUITE_END DOCTEST_TEST_SUITE_END
#define SUBCASE(name) DOCTEST_SUBCASE(name)
#define GIVEN(name) DOCTEST_GIVEN(name)
#define WHEN(name) DOCTEST_WHEN(name)
#define AND_WHEN(name) DOCTEST_AND_WHEN(name)
#define THEN(name) DOCTEST_THEN(name)
#define AND_THEN(name) DOCTEST_AND_THEN(name)
#define REQUIRE(...) DOCTEST_REQUIRE(__VA_ARGS__)
#define CHECK(...) DOCTEST_CHECK(__VA_ARGS__)
#define REQUIRE_FALSE(...) DOCTEST_REQUIRE_FALSE(__VA_ARGS__)
#define CHECK_FALSE(...) DOCTEST_CHECK_FALSE(__VA_ARGS__)
#define REQUIRE_EQ(a, b) DOCTEST_REQUIRE_EQ(a, b)
#define REQUIRE_NE(a, b) DOCTEST_REQUIRE_NE(a, b)
#define REQUIRE_LT(a, b) DOCTEST_REQUIRE_LT(a, b)
#define REQUIRE_LE(a, b) DOCTEST_REQUIRE_LE(a, b)
#define REQUIRE_GT(a, b) DOCTEST_REQUIRE_GT(a, b)
#define REQUIRE_GE(a, b) DOCTEST_REQUIRE_GE(a, b)
#define CHECK_EQ(a, b) DOCTEST_CHECK_EQ(a, b)
#define CHECK_NE(a, b) DOCTEST_CHECK_NE(a, b)
#define CHECK_LT(a, b) DOCTEST_CHECK_LT(a, b)
#define CHECK_LE(a, b) DOCTEST_CHECK_LE(a, b)
#define CHECK_GT(a, b) DOCTEST_CHECK_GT(a, b)
#define CHECK_GE(a, b) DOCTEST_CHECK_GE(a, b)
#define REQUIRE_UNARY(...) DOCTEST_REQUIRE_UNARY(__VA_ARGS__)
#define CHECK_UNARY(...) DOCTEST_CHECK_UNARY(__VA_ARGS__)
#define REQUIRE_UNARY_FALSE(...) DOCTEST_REQUIRE_UNARY_FALSE(__VA_ARGS__)
#define CHECK_UNARY_FALSE(...) DOCTEST_CHECK_UNARY_FALSE(__VA_ARGS__)
#define REQUIRE_THROWS(...) DOCTEST_REQUIRE_THROWS(__VA_ARGS__)
#define CHECK_THROWS(...) DOCTEST_CHECK_THROWS(__VA_ARGS__)
#define REQUIRE_THROWS_AS(expression, ...) DOCTEST_REQUIRE_THROWS_AS(expression, __VA_ARGS__)
#define CHECK_THROWS_AS(expression, ...) DOCTEST_CHECK_THROWS_AS(expression, __VA_ARGS__)
#define REQUIRE_THROWS_WITH(expression, message) DOCTEST_REQUIRE_THROWS_WITH(expression, message)
#define CHECK_THROWS_WITH(expression, message) DOCTEST_CHECK_THROWS_WITH(expression, message)
#define REQUIRE_THROWS_WITH_AS(expression, message, ...) \
  DOCTEST_REQUIRE_THROWS_WITH_AS(expression, message, __VA_ARGS__)
#define CHECK_THROWS_WITH_AS(expression, message, ...) \
  DOCTEST_CHECK_THROWS_WITH_AS(expression, message, __VA_ARGS__)
#define REQUIRE_NOTHROW(...) DOCTEST_REQUIRE_NOTHROW(__VA_ARGS__)
#define CHECK_NOTHROW(...) DOCTEST_CHECK_NOTHROW(__VA_ARGS__)
#define INFO(...) DOCTEST_INFO(__VA_ARGS__)
#define CAPTURE(x) DOCTEST_CAPTURE(x)
#define MESSAGE(...) DOCTEST_MESSAGE(__VA_ARGS__)
#define FAIL_CHECK(...) DOCTEST_FAIL_CHECK(__VA_ARGS__)
#define FAIL(...) DOCTEST_FAIL(__VA_ARGS__)
#endif
