#pragma once

/// Tests written in GoogleTest's dialect, run by proctor. A suite moves by
/// its link line alone: proctor::gtest (or proctor::gtest_main, which
/// defines main) puts this header where <gtest/gtest.h> is looked for.
/// docs/googletest.md lists what is supported and how names map:
///
///   TEST(Suite, Name)                       the test Suite::Name
///   INSTANTIATE_TEST_SUITE_P(P, Suite, ...) P::Suite::Name[0], [1], ...
///   TYPED_TEST(Suite, Name)                 Suite::Name[0], [1], ... per type
///
/// Each test runs in a worker process with a fresh fixture; failures are
/// reported in proctor's reports, and GTEST_SKIP() makes a test ignored.

// What GoogleTest's header brings in, which suites rely on without
// including it themselves.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "proctor/matchers.h"
#include "proctor/proctor.h"

namespace testing {

class Test;
class TestInfo;

/// What a failed assertion adds to its failure: anything written to it
/// with <<.
class Message {
 public:
  Message() : stream_(new std::ostringstream) {}
  Message(const Message& other) : Message() { *stream_ << other.GetString(); }
  Message& operator=(const Message& other) {
    if (this != &other) stream_.reset(new std::ostringstream(other.GetString()));
    return *this;
  }
  Message(Message&&) noexcept = default;
  Message& operator=(Message&&) noexcept = default;
  ~Message() = default;
  explicit Message(const char* text) : Message() { *stream_ << text; }

  template <class T>
  Message& operator<<(const T& value) {
    if constexpr (std::is_pointer_v<T>) {
      if (value == nullptr) {
        *stream_ << "(null)";
        return *this;
      }
    }
    *stream_ << value;
    return *this;
  }
  Message& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    *stream_ << manipulator;
    return *this;
  }
  Message& operator<<(bool value) {
    *stream_ << (value ? "true" : "false");
    return *this;
  }

  std::string GetString() const { return stream_->str(); }

 private:
  std::unique_ptr<std::ostringstream> stream_;
};

/// The outcome of a predicate that explains itself: true or false, with a
/// message written to it with <<.
class AssertionResult {
 public:
  AssertionResult(const AssertionResult& other) = default;
  AssertionResult& operator=(const AssertionResult& other) = default;
  AssertionResult(AssertionResult&&) noexcept = default;
  AssertionResult& operator=(AssertionResult&&) noexcept = default;
  ~AssertionResult() = default;

  template <class T, class = std::enable_if_t<!std::is_convertible_v<T, AssertionResult>>>
  explicit AssertionResult(const T& success) : success_(static_cast<bool>(success)) {}
  explicit AssertionResult(bool success) : success_(success) {}

  explicit operator bool() const { return success_; }
  AssertionResult operator!() const {
    AssertionResult negated(!success_);
    negated.message_ = message_;
    return negated;
  }
  const char* message() const { return message_.c_str(); }
  const char* failure_message() const { return message(); }

  template <class T>
  AssertionResult& operator<<(const T& value) {
    Message written;
    written << value;
    message_ += written.GetString();
    return *this;
  }
  AssertionResult& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    Message written;
    written << manipulator;
    message_ += written.GetString();
    return *this;
  }

 private:
  bool success_ = false;
  std::string message_{};
};

inline AssertionResult AssertionSuccess() { return AssertionResult(true); }
inline AssertionResult AssertionFailure() { return AssertionResult(false); }
inline AssertionResult AssertionFailure(const Message& message) {
  return AssertionFailure() << message.GetString();
}

}  // namespace testing

namespace proctor::detail::gtest {

/// Runs a test's fixture through its phases (the harness library).
struct Runner;

/// How an assertion ended: whether it held, and what its failure says
/// after "file:line: expectation failed: ".
struct Outcome {
  bool held = true;
  std::string message{};
  explicit operator bool() const { return held; }
};

inline Outcome failed(std::string message) { return {false, std::move(message)}; }

inline std::string to_string(const Text& text) { return std::string(text.data(), text.size()); }

// Whether a PrintTo(value, std::ostream*) of the value's own namespaces
// exists (found by argument-dependent lookup: none is declared here).
template <class T>
concept HasPrintTo = requires(const T& value, std::ostream* out) {
  PrintTo(value, out);
};

/// `value` as a failure shows it: through its PrintTo, else as proctor
/// prints values.
template <class T>
std::string print(const T& value) {
  if constexpr (HasPrintTo<T>) {
    std::ostringstream out;
    PrintTo(value, &out);
    return out.str();
  } else {
    return describe(value);
  }
}

/// Records a failed assertion, with the message streamed into it, when it
/// is assigned that message: the end of every assertion macro.
class Failure {
 public:
  /// `outcome` null for FAIL() and ADD_FAILURE(): a failure that is only
  /// its streamed message ("explicit failure: {message}").
  Failure(const CheckSite& site, const Outcome* outcome) : site_(site), outcome_(outcome) {}
  void operator=(const ::testing::Message& message) const;  // NOLINT: the macros' idiom

 private:
  CheckSite site_;
  const Outcome* outcome_;
};

/// GTEST_SKIP(): the test ends as skipped when it is assigned the reason.
class Skip {
 public:
  void operator=(const ::testing::Message& message) const;  // NOLINT: the macros' idiom
};

/// SUCCEED(): takes the message and does nothing with it.
struct Success {
  void operator=(const ::testing::Message& message) const;  // NOLINT: the macros' idiom
};

// ---- comparisons -----------------------------------------------------------

template <class Operation, class L, class R>
requires(!(std::is_integral_v<L> && std::is_pointer_v<R>)) Outcome
    compare(const char* left_text, const char* right_text, const L& left, const R& right) {
  if (Operation::holds(left, right)) return {};
  std::string expression = left_text;
  expression += ' ';
  expression += Operation::kSpelling;
  expression += ' ';
  expression += right_text;
  const std::string shown_left = print(left);
  const std::string shown_right = print(right);
  return failed(to_string(comparison_message(Text(Chars{expression.data(), expression.size()}),
                                             Text(Chars{shown_left.data(), shown_left.size()}),
                                             Text(Chars{shown_right.data(), shown_right.size()}))));
}

/// EXPECT_EQ(0, pointer): a literal 0 on the left is a null pointer, as
/// GoogleTest reads it.
template <class Operation, class T>
Outcome compare(const char* left_text, const char* right_text, std::nullptr_t, T* right) {
  return compare<Operation>(left_text, right_text, static_cast<T*>(nullptr), right);
}

Outcome compare_c_strings(const char* left_text, const char* right_text, const char* left,
                          const char* right, bool equal, bool ignore_case);
Outcome compare_c_strings(const char* left_text, const char* right_text, const wchar_t* left,
                          const wchar_t* right, bool equal, bool ignore_case);

/// Whether two floating-point values are within 4 units in the last place
/// of each other (NaN equals nothing).
bool almost_equal(float left, float right);
bool almost_equal(double left, double right);

template <class F>
Outcome compare_floating(const char* left_text, const char* right_text, F left, F right) {
  if (almost_equal(left, right)) return {};
  std::string expression = left_text;
  expression += " == ";
  expression += right_text;
  expression += " (within 4 ULPs)";
  return failed(to_string(comparison_message(Text(Chars{expression.data(), expression.size()}),
                                             show(left), show(right))));
}

Outcome near(const char* left_text, const char* right_text, const char* tolerance_text, double left,
             double right, double tolerance);

template <class L, class R, class T>
Outcome near_values(const char* left_text, const char* right_text, const char* tolerance_text,
                    const L& left, const R& right, const T& tolerance) {
  return near(left_text, right_text, tolerance_text, static_cast<double>(left),
              static_cast<double>(right), static_cast<double>(tolerance));
}

template <class T>
Outcome truth(const char* text, const T& value, bool expected) {
  if constexpr (std::is_same_v<std::decay_t<T>, ::testing::AssertionResult>) {
    if (static_cast<bool>(value) == expected) return {};
    std::string message = expected ? text : std::string("!(") + text + ")";
    message += "\n  value: ";
    message += expected ? "false" : "true";
    if (*value.message() != '\0') {
      message += "\n  because: ";
      message += value.message();
    }
    return failed(std::move(message));
  } else {
    if (static_cast<bool>(value) == expected) return {};
    std::string message = expected ? text : std::string("!(") + text + ")";
    message += "\n  value: ";
    message += expected ? "false" : "true";
    return failed(std::move(message));
  }
}

/// A predicate assertion (EXPECT_PREDn): the call as written and each
/// argument's value.
template <class Predicate, class... Args>
Outcome predicate(const char* predicate_text, std::initializer_list<const char*> texts,
                  const Predicate& call, const Args&... args) {
  if (call(args...)) return {};
  std::string message = predicate_text;
  message += '(';
  bool first = true;
  for (const char* text : texts) {
    if (!first) message += ", ";
    message += text;
    first = false;
  }
  message += ')';
  auto text_at = texts.begin();
  ((message += "\n  " + std::string(*text_at++) + ": " + print(args)), ...);
  return failed(std::move(message));
}

/// EXPECT_PRED_FORMATn: the formatter's AssertionResult, its message the
/// failure's.
inline Outcome formatted(const ::testing::AssertionResult& result) {
  if (result) return {};
  return failed(*result.message() != '\0' ? std::string(result.message()) : "predicate failed");
}

// ---- exceptions ------------------------------------------------------------

std::string current_exception_text();

template <class Type, class Statement>
Outcome throws(const char* statement_text, const char* type_text, const Statement& statement) {
  std::string actual;
  try {
    statement();
  } catch (const TestFailure&) {
    throw;
  } catch (const Type&) {
    return {};
  } catch (...) {
    actual = current_exception_text();
  }
  std::string message = statement_text;
  message += " throws ";
  message += type_text;
  message += actual.empty() ? "\n  but it threw nothing" : "\n  but it threw " + actual;
  return failed(std::move(message));
}

template <class Statement>
Outcome throws_any(const char* statement_text, const Statement& statement) {
  try {
    statement();
  } catch (const TestFailure&) {
    throw;
  } catch (...) {
    return {};
  }
  return failed(std::string(statement_text) + " throws\n  but it threw nothing");
}

template <class Statement>
Outcome throws_nothing(const char* statement_text, const Statement& statement) {
  try {
    statement();
  } catch (const TestFailure&) {
    throw;
  } catch (...) {
    return failed(std::string(statement_text) + " throws nothing\n  but it threw " +
                  current_exception_text());
  }
  return {};
}

/// EXPECT_NO_FATAL_FAILURE: whether the statement recorded a fatal failure.
template <class Statement>
Outcome no_fatal_failure(const char* statement_text, const Statement& statement) {
  const std::size_t before = test_fatal_failure_count();
  statement();
  if (test_fatal_failure_count() == before) return {};
  return failed(std::string(statement_text) + " makes no fatal failure\n  but it made one");
}

// ---- death tests -----------------------------------------------------------

/// How a child process ended: its waitpid(2) status.
struct DeathEnd {
  bool ran = false;
  int status = 0;
  /// What the child wrote to its standard error.
  std::string error_output;
  /// Why the statement could not be run, or how it ended without dying
  /// ("returned", "threw ..."); empty when it died.
  std::string problem;
};

/// Runs `run(context)` in a child process with its standard error
/// captured.
DeathEnd run_dying(void (*run)(const void*), const void* context);

bool regex_search(const std::string& pattern, const std::string& text, std::string* error);

bool died(int status);
std::string describe_status(int status);

/// Whether a dying statement's standard error matches `pattern`: a regular
/// expression searched in it, or a matcher of the whole text.
template <class Pattern>
bool death_output_matches(const Pattern& pattern, const std::string& output, std::string* error) {
  if constexpr (is_matcher_v<Pattern>) {
    return matches_text(pattern, output);
  } else {
    return regex_search(std::string(pattern), output, error);
  }
}

template <class Pattern>
std::string describe_pattern(const Pattern& pattern) {
  if constexpr (is_matcher_v<Pattern>) {
    return to_string(description_of(pattern));
  } else {
    return print(std::string(pattern));
  }
}

/// EXPECT_THAT: `value` matches `matcher`.
template <class Value, class Matcher>
Outcome that(const char* value_text, const char* matcher_text, const Value& value,
             const Matcher& matcher) {
  MatchOutcome outcome = match_check(value_text, matcher_text, value, matcher);
  if (outcome) return {};
  return failed(to_string(outcome.message));
}

template <class Predicate, class Pattern, class Statement>
Outcome dies(const char* statement_text, const Predicate& predicate, const char* predicate_text,
             const Pattern& pattern, const Statement& statement) {
  const DeathEnd end = run_dying(
      [](const void* context) { (*static_cast<const Statement*>(context))(); }, &statement);
  std::string message = statement_text;
  message += " dies";
  if (predicate_text != nullptr) {
    message += " (";
    message += predicate_text;
    message += ')';
  }
  if (const std::string shown = describe_pattern(pattern); shown != "\"\"") {
    message += " with standard error matching ";
    message += shown;
  }
  if (!end.ran) return failed(message + "\n  but " + end.problem);
  if (!predicate(end.status)) {
    message += "\n  but it " + describe_status(end.status);
    if (!end.problem.empty()) message += " (" + end.problem + ")";
    message += "\n  stderr: " + print(end.error_output);
    return failed(std::move(message));
  }
  std::string error;
  if (!death_output_matches(pattern, end.error_output, &error)) {
    message += error.empty() ? "\n  but its standard error did not match"
                             : "\n  but the pattern is not a valid regular expression: " + error;
    message += "\n  stderr: " + print(end.error_output);
    return failed(std::move(message));
  }
  return {};
}

// ---- registration ----------------------------------------------------------

using Factory = ::testing::Test* (*)(const void* context);

/// One test as the macros and the parameterised suites describe it.
struct Definition {
  /// "Prefix" of INSTANTIATE_..._P (may be empty), the suite, the test, and
  /// the instance's name ("" for a plain test; the parameter's generated
  /// name or index, or the type's index).
  std::string prefix{};
  std::string suite{};
  std::string name{};
  std::string instance{};
  /// A typed test's instance names a type, a value-parameterised one a
  /// value.
  bool typed = false;
  std::string type_param{};
  std::string value_param{};
  const char* file = "";
  unsigned line = 0;
  Factory factory = nullptr;
  const void* context = nullptr;
  /// The fixture class's SetUpTestSuite and TearDownTestSuite, and what
  /// tells fixtures apart.
  void (*set_up_suite)() = nullptr;
  void (*tear_down_suite)() = nullptr;
  const void* fixture_id = nullptr;
};

/// Adds a test; the tests are handed to the harness by RUN_ALL_TESTS in
/// the order they were added.
void add_test(Definition definition);

/// Adds a function that adds tests when RUN_ALL_TESTS starts: the
/// parameterised suites, whose instantiations may come before or after
/// their tests.
void add_expansion(void (*expand)());

/// The fixture's id: one per class, by the address of a variable.
template <class Fixture>
inline const char kFixtureId = 0;

template <class Fixture>
::testing::Test* make_fixture(const void*) {
  return new Fixture;
}

/// The suite-wide set-up and tear-down of a fixture, in both of
/// GoogleTest's spellings (the base class's do nothing). Derived from the
/// fixture, which may keep them protected.
template <class Fixture>
struct SuiteHooks : Fixture {
  static void set_up() {
    Fixture::SetUpTestSuite();
    Fixture::SetUpTestCase();
  }
  static void tear_down() {
    Fixture::TearDownTestSuite();
    Fixture::TearDownTestCase();
  }
};

template <class Fixture>
void set_up_suite() {
  SuiteHooks<Fixture>::set_up();
}
template <class Fixture>
void tear_down_suite() {
  SuiteHooks<Fixture>::tear_down();
}

template <class Fixture, class TestClass>
int register_test(const char* suite, const char* name, const char* file, unsigned line) {
  Definition definition;
  definition.suite = suite;
  definition.name = name;
  definition.file = file;
  definition.line = line;
  definition.factory = &make_fixture<TestClass>;
  definition.set_up_suite = &set_up_suite<Fixture>;
  definition.tear_down_suite = &tear_down_suite<Fixture>;
  definition.fixture_id = &kFixtureId<Fixture>;
  add_test(std::move(definition));
  return 0;
}

/// Fails to compile a test whose fixture is not a testing::Test.
template <class Fixture>
constexpr bool is_fixture() {
  static_assert(std::is_base_of_v<::testing::Test, Fixture>,
                "the fixture of TEST_F must derive from testing::Test");
  return true;
}

}  // namespace proctor::detail::gtest

namespace testing {

/// The base of every test: a fresh one for each test.
class Test {
 public:
  virtual ~Test();
  Test(const Test&) = delete;
  Test& operator=(const Test&) = delete;

  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}
  static void SetUpTestCase() {}
  static void TearDownTestCase() {}

  static bool HasFatalFailure() { return ::proctor::detail::test_has_fatal_failure(); }
  static bool HasNonfatalFailure() {
    return ::proctor::detail::test_has_failure() && !::proctor::detail::test_has_fatal_failure();
  }
  static bool HasFailure() { return ::proctor::detail::test_has_failure(); }
  static bool IsSkipped() { return ::proctor::detail::test_is_skipped(); }

  /// Accepted; proctor's reports have no room for properties.
  static void RecordProperty(const std::string& key, const std::string& value);
  static void RecordProperty(const std::string& key, long long value) {
    RecordProperty(key, std::to_string(value));
  }

 protected:
  Test() = default;
  virtual void SetUp() {}
  virtual void TearDown() {}

 private:
  friend struct ::proctor::detail::gtest::Runner;
  virtual void TestBody() = 0;
};

/// The parameter of a value-parameterised test, set before each fixture is
/// made.
template <class T>
class WithParamInterface {
 public:
  using ParamType = T;
  virtual ~WithParamInterface() = default;
  static const ParamType& GetParam() { return *parameter; }

  // Public for the registration; not part of the interface.
  inline static const ParamType* parameter = nullptr;
};

template <class T>
class TestWithParam : public Test, public WithParamInterface<T> {};

/// What a name generator of INSTANTIATE_TEST_SUITE_P receives.
template <class T>
struct TestParamInfo {
  TestParamInfo(const T& a_param, std::size_t an_index) : param(a_param), index(an_index) {}
  T param;
  std::size_t index;
};

/// A test environment: SetUp before the first test of each worker process,
/// TearDown when the worker ends.
class Environment {
 public:
  Environment() = default;
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  virtual ~Environment();
  virtual void SetUp() {}
  virtual void TearDown() {}
};

/// Takes ownership of `environment`.
Environment* AddGlobalTestEnvironment(Environment* environment);

/// The running test, as GoogleTest describes it.
class TestInfo {
 public:
  const char* test_suite_name() const { return suite_.c_str(); }
  const char* test_case_name() const { return suite_.c_str(); }
  const char* name() const { return name_.c_str(); }
  /// The parameter or type as text; null for a test without one.
  const char* value_param() const { return value_param_.empty() ? nullptr : value_param_.c_str(); }
  const char* type_param() const { return type_param_.empty() ? nullptr : type_param_.c_str(); }
  const char* file() const { return file_.c_str(); }
  int line() const { return static_cast<int>(line_); }

  // Made by the registration.
  TestInfo(std::string suite, std::string name, std::string value_param, std::string type_param,
           std::string file, unsigned line)
      : suite_(std::move(suite)),
        name_(std::move(name)),
        value_param_(std::move(value_param)),
        type_param_(std::move(type_param)),
        file_(std::move(file)),
        line_(line) {}

 private:
  std::string suite_;
  std::string name_;
  std::string value_param_;
  std::string type_param_;
  std::string file_;
  unsigned line_;
};

class UnitTest {
 public:
  static UnitTest* GetInstance();
  /// The running test; null outside a test.
  const TestInfo* current_test_info() const;
  /// The shuffle seed of the run (0 without shuffling).
  int random_seed() const;

 private:
  UnitTest() = default;
};

/// Reads the command line: proctor's own options are left for the harness,
/// which RUN_ALL_TESTS starts. GoogleTest's --gtest_ options are taken out.
void InitGoogleTest(int* argc, char** argv);
void InitGoogleTest();

/// A folder for temporary files, ending in '/'.
std::string TempDir();

/// `value` as failures print it.
template <class T>
std::string PrintToString(const T& value) {
  return ::proctor::detail::gtest::print(value);
}

/// The name generator that names each parameterised test by its parameter.
struct PrintToStringParamName {
  template <class T>
  std::string operator()(const TestParamInfo<T>& info) const {
    return PrintToString(info.param);
  }
};

template <class... T>
struct Types {};

// The matchers of EXPECT_THAT, by the names GoogleTest gives them.
using namespace ::proctor::matchers;  // NOLINT(google-build-using-namespace)

// ---- death tests -----------------------------------------------------------

/// EXPECT_EXIT's predicate: the process exited with `code`.
class ExitedWithCode {
 public:
  explicit ExitedWithCode(int code) : code_(code) {}
  bool operator()(int status) const;

 private:
  int code_;
};

/// EXPECT_EXIT's predicate: the process was killed by `signal`.
class KilledBySignal {
 public:
  explicit KilledBySignal(int signal) : signal_(signal) {}
  bool operator()(int status) const;

 private:
  int signal_;
};

namespace internal {
void CaptureStdout();
void CaptureStderr();
std::string GetCapturedStdout();
std::string GetCapturedStderr();
}  // namespace internal

}  // namespace testing

namespace proctor::detail::gtest {

// ---- value-parameterised suites --------------------------------------------

/// The values of a generator, as parameters of type T.
template <class T, class Generator>
std::vector<T> values_of(const Generator& generator) {
  return generator.template values<T>();
}

template <class... V>
struct ValueList {
  std::tuple<V...> items;
  template <class T>
  std::vector<T> values() const {
    return std::apply([](const auto&... value) { return std::vector<T>{static_cast<T>(value)...}; },
                      items);
  }
};

template <class T>
struct ValueVector {
  std::vector<T> items;
  template <class U>
  std::vector<U> values() const {
    std::vector<U> converted;
    converted.reserve(items.size());
    for (const T& item : items) converted.push_back(static_cast<U>(item));
    return converted;
  }
};

template <class T, class Step>
struct ValueRange {
  T begin;
  T end;
  Step step;
  template <class U>
  std::vector<U> values() const {
    std::vector<U> result;
    for (T value = begin; value < end; value = static_cast<T>(value + step)) {
      result.push_back(static_cast<U>(value));
    }
    return result;
  }
};

template <class... G>
struct Combination {
  std::tuple<G...> generators;
  template <class Tuple>
  std::vector<Tuple> values() const {
    return combine<Tuple>(std::index_sequence_for<G...>{});
  }

 private:
  template <class Tuple, std::size_t... I>
  std::vector<Tuple> combine(std::index_sequence<I...>) const {
    auto lists = std::make_tuple(
        std::get<I>(generators).template values<std::tuple_element_t<I, Tuple>>()...);
    const std::size_t sizes[] = {std::get<I>(lists).size()...};
    std::size_t total = 1;
    for (const std::size_t size : sizes) total *= size;
    std::vector<Tuple> result;
    result.reserve(total);
    for (std::size_t n = 0; n < total; ++n) {
      // The last generator varies fastest.
      std::size_t indices[sizeof...(G)] = {};
      std::size_t rest = n;
      for (std::size_t k = sizeof...(G); k-- > 0;) {
        indices[k] = rest % sizes[k];
        rest /= sizes[k];
      }
      result.push_back(Tuple(std::get<I>(lists)[indices[I]]...));
    }
    return result;
  }
};

template <class T>
std::string default_param_name(const ::testing::TestParamInfo<T>& info) {
  return std::to_string(info.index);
}

/// A value-parameterised suite: its tests and instantiations, which meet
/// when RUN_ALL_TESTS starts.
template <class Fixture>
class ParamSuite {
 public:
  using Param = typename Fixture::ParamType;
  using Make = ::testing::Test* (*)(const void*);

  struct Pattern {
    const char* name;
    Make make;
    const char* file;
    unsigned line;
  };
  struct Instantiation {
    const char* prefix;
    /// The generator, kept, and what makes its values.
    const void* generator;
    std::vector<Param> (*make_values)(const void* generator);
    /// The name generator, kept (null for the index), and what calls it.
    const void* namer;
    std::string (*name)(const void* namer, const ::testing::TestParamInfo<Param>& info);
    const char* file;
    unsigned line;
  };

  // Never destroyed: the tests it makes run until the process ends.
  static ParamSuite& get() {
    static auto* suite = new ParamSuite;
    return *suite;
  }

  int add_pattern(const char* suite, Pattern pattern) {
    suite_ = suite;
    if (patterns_.empty() && instantiations_.empty()) add_expansion(&expand);
    patterns_.push_back(pattern);
    return 0;
  }

  int add_instantiation(const char* suite, Instantiation instantiation) {
    suite_ = suite;
    if (patterns_.empty() && instantiations_.empty()) add_expansion(&expand);
    instantiations_.push_back(instantiation);
    return 0;
  }

 private:
  static void expand() {
    ParamSuite& self = get();
    for (const Instantiation& instantiation : self.instantiations_) {
      auto& values = self.values_.emplace_back(
          std::make_unique<std::vector<Param>>(instantiation.make_values(instantiation.generator)));
      std::vector<std::string> names;
      for (std::size_t i = 0; i < values->size(); ++i) {
        names.push_back(instantiation.name(instantiation.namer,
                                           ::testing::TestParamInfo<Param>((*values)[i], i)));
      }
      for (const Pattern& pattern : self.patterns_) {
        for (std::size_t i = 0; i < values->size(); ++i) {
          Definition definition;
          definition.prefix = instantiation.prefix;
          definition.suite = self.suite_;
          definition.name = pattern.name;
          definition.instance = names[i];
          definition.value_param = print((*values)[i]);
          definition.file = pattern.file;
          definition.line = pattern.line;
          definition.factory = pattern.make;
          definition.context = &(*values)[i];
          definition.set_up_suite = &set_up_suite<Fixture>;
          definition.tear_down_suite = &tear_down_suite<Fixture>;
          definition.fixture_id = &kFixtureId<Fixture>;
          add_test(std::move(definition));
        }
      }
    }
  }

  const char* suite_ = "";
  std::vector<Pattern> patterns_{};
  std::vector<Instantiation> instantiations_{};
  std::vector<std::unique_ptr<std::vector<Param>>> values_{};
};

template <class Fixture, class TestClass>
::testing::Test* make_param_test(const void* parameter) {
  ::testing::WithParamInterface<typename Fixture::ParamType>::parameter =
      static_cast<const typename Fixture::ParamType*>(parameter);
  return new TestClass;
}

template <class Fixture, class TestClass>
int add_param_pattern(const char* suite, const char* name, const char* file, unsigned line) {
  return ParamSuite<Fixture>::get().add_pattern(
      suite, {name, &make_param_test<Fixture, TestClass>, file, line});
}

template <class Fixture, class Generator>
std::vector<typename Fixture::ParamType> generate(const Generator& generator) {
  return values_of<typename Fixture::ParamType>(generator);
}

// ---- typed suites ----------------------------------------------------------

/// The name of a type as the compiler spells it.
std::string type_name(const char* mangled);

template <class T>
std::string type_name() {
  return type_name(typeid(T).name());
}

struct DefaultTypeNames {
  template <class T>
  static std::string GetName(int index) {
    return std::to_string(index);
  }
};

template <class TypeList>
struct TypesOf;
template <class... T>
struct TypesOf<::testing::Types<T...>> {
  template <class Visit>
  static void each(const Visit& visit) {
    int index = 0;
    (visit(static_cast<T*>(nullptr), index++), ...);
  }
};

template <template <class> class Fixture, template <class> class TestClass, class TypeList,
          class Names>
void add_typed(const char* prefix, const char* suite, const char* name, const char* file,
               unsigned line) {
  TypesOf<TypeList>::each([&](auto* type, int index) {
    using T = std::remove_pointer_t<decltype(type)>;
    Definition definition;
    definition.prefix = prefix;
    definition.suite = suite;
    definition.name = name;
    definition.instance = Names::template GetName<T>(index);
    definition.typed = true;
    definition.type_param = type_name<T>();
    definition.file = file;
    definition.line = line;
    definition.factory = &make_fixture<TestClass<T>>;
    definition.set_up_suite = &set_up_suite<Fixture<T>>;
    definition.tear_down_suite = &tear_down_suite<Fixture<T>>;
    definition.fixture_id = &kFixtureId<Fixture<T>>;
    add_test(std::move(definition));
  });
}

template <template <class> class... Tests>
struct TemplateList {};

/// The names listed by REGISTER_TYPED_TEST_SUITE_P, split at commas.
std::vector<std::string> split_names(const char* names);

template <template <class> class Fixture, class Templates, class TypeList, class Names>
struct TypedSuiteInstance;

template <template <class> class Fixture, template <class> class... Tests, class TypeList,
          class Names>
struct TypedSuiteInstance<Fixture, TemplateList<Tests...>, TypeList, Names> {
  static int add(const char* prefix, const char* suite, const char* names, const char* file,
                 unsigned line) {
    const std::vector<std::string> split = split_names(names);
    std::size_t at = 0;
    (add_typed<Fixture, Tests, TypeList, Names>(
         prefix, suite, at < split.size() ? split[at++].c_str() : "?", file, line),
     ...);
    return 0;
  }
};

}  // namespace proctor::detail::gtest

namespace testing {

// String literals are kept as pointers, as GoogleTest keeps them.
template <class... V>
proctor::detail::gtest::ValueList<std::decay_t<const V&>...> Values(const V&... values) {
  return {std::tuple<std::decay_t<const V&>...>(values...)};
}

template <class Container>
auto ValuesIn(const Container& container) {
  using T = std::decay_t<decltype(*std::begin(container))>;
  return proctor::detail::gtest::ValueVector<T>{
      std::vector<T>(std::begin(container), std::end(container))};
}

template <class Iterator>
auto ValuesIn(Iterator begin, Iterator end) {
  using T = std::decay_t<decltype(*begin)>;
  return proctor::detail::gtest::ValueVector<T>{std::vector<T>(begin, end)};
}

template <class T, class Step = T>
proctor::detail::gtest::ValueRange<T, Step> Range(T begin, T end, Step step = 1) {
  return {begin, end, step};
}

inline proctor::detail::gtest::ValueList<bool, bool> Bool() { return {{false, true}}; }

template <class... G>
proctor::detail::gtest::Combination<G...> Combine(const G&... generators) {
  return {std::tuple<G...>(generators...)};
}

}  // namespace testing

// ---- the assertion macros --------------------------------------------------

// GoogleTest's shape: `if (it held) ; else record(...) = Message() << ...`,
// so that a message can be streamed after the macro, and an ASSERT returns
// from the function it is in. The switch keeps a following `else` from
// binding to the macro's `if`.
#define PROCTOR_GTEST_CHECK_(outcome, severity, on_failure)                   \
  switch (0)                                                                  \
  case 0:                                                                     \
  default:                                                                    \
    if (static constexpr ::proctor::detail::CheckMark proctor_gtest_mark{     \
            {__FILE__, __LINE__, ::proctor::detail::Severity::severity}, ""}; \
        const ::proctor::detail::gtest::Outcome proctor_gtest_outcome =       \
            (PROCTOR_DETAIL_REACHED(proctor_gtest_mark), (outcome)))          \
      ;                                                                       \
    else                                                                      \
      on_failure ::proctor::detail::gtest::Failure(proctor_gtest_mark.site,   \
                                                   &proctor_gtest_outcome) = ::testing::Message()

#define PROCTOR_GTEST_FATAL_(outcome) PROCTOR_GTEST_CHECK_(outcome, kFatal, return )
#define PROCTOR_GTEST_NONFATAL_(outcome) PROCTOR_GTEST_CHECK_(outcome, kNonFatal, )

#define PROCTOR_GTEST_COMPARE_(operation, a, b) \
  ::proctor::detail::gtest::compare<::proctor::detail::operation>(#a, #b, a, b)

#define EXPECT_TRUE(...) \
  PROCTOR_GTEST_NONFATAL_(::proctor::detail::gtest::truth(#__VA_ARGS__, (__VA_ARGS__), true))
#define EXPECT_FALSE(...) \
  PROCTOR_GTEST_NONFATAL_(::proctor::detail::gtest::truth(#__VA_ARGS__, (__VA_ARGS__), false))
#define ASSERT_TRUE(...) \
  PROCTOR_GTEST_FATAL_(::proctor::detail::gtest::truth(#__VA_ARGS__, (__VA_ARGS__), true))
#define ASSERT_FALSE(...) \
  PROCTOR_GTEST_FATAL_(::proctor::detail::gtest::truth(#__VA_ARGS__, (__VA_ARGS__), false))

#define EXPECT_EQ(a, b) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_COMPARE_(Equal, a, b))
#define EXPECT_NE(a, b) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_COMPARE_(NotEqual, a, b))
#define EXPECT_LT(a, b) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_COMPARE_(Less, a, b))
#define EXPECT_LE(a, b) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_COMPARE_(LessEqual, a, b))
#define EXPECT_GT(a, b) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_COMPARE_(Greater, a, b))
#define EXPECT_GE(a, b) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_COMPARE_(GreaterEqual, a, b))
#define ASSERT_EQ(a, b) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_COMPARE_(Equal, a, b))
#define ASSERT_NE(a, b) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_COMPARE_(NotEqual, a, b))
#define ASSERT_LT(a, b) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_COMPARE_(Less, a, b))
#define ASSERT_LE(a, b) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_COMPARE_(LessEqual, a, b))
#define ASSERT_GT(a, b) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_COMPARE_(Greater, a, b))
#define ASSERT_GE(a, b) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_COMPARE_(GreaterEqual, a, b))

#define PROCTOR_GTEST_STRINGS_(a, b, equal, ignore_case) \
  ::proctor::detail::gtest::compare_c_strings(#a, #b, a, b, equal, ignore_case)
#define EXPECT_STREQ(a, b) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_STRINGS_(a, b, true, false))
#define EXPECT_STRNE(a, b) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_STRINGS_(a, b, false, false))
#define EXPECT_STRCASEEQ(a, b) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_STRINGS_(a, b, true, true))
#define EXPECT_STRCASENE(a, b) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_STRINGS_(a, b, false, true))
#define ASSERT_STREQ(a, b) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_STRINGS_(a, b, true, false))
#define ASSERT_STRNE(a, b) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_STRINGS_(a, b, false, false))
#define ASSERT_STRCASEEQ(a, b) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_STRINGS_(a, b, true, true))
#define ASSERT_STRCASENE(a, b) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_STRINGS_(a, b, false, true))

#define PROCTOR_GTEST_FLOATING_(type, a, b) \
  ::proctor::detail::gtest::compare_floating<type>(#a, #b, a, b)
#define EXPECT_FLOAT_EQ(a, b) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_FLOATING_(float, a, b))
#define EXPECT_DOUBLE_EQ(a, b) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_FLOATING_(double, a, b))
#define ASSERT_FLOAT_EQ(a, b) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_FLOATING_(float, a, b))
#define ASSERT_DOUBLE_EQ(a, b) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_FLOATING_(double, a, b))

#define PROCTOR_GTEST_NEAR_(a, b, tolerance) \
  ::proctor::detail::gtest::near_values(#a, #b, #tolerance, a, b, tolerance)
#define EXPECT_NEAR(a, b, tolerance) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_NEAR_(a, b, tolerance))
#define ASSERT_NEAR(a, b, tolerance) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_NEAR_(a, b, tolerance))

#define PROCTOR_GTEST_THROW_(statement, Type)                               \
  ::proctor::detail::gtest::throws<Type>(#statement, #Type, [&]() -> void { \
    PROCTOR_DETAIL_MACRO_WARNINGS_OFF statement;                            \
    PROCTOR_DETAIL_WARNINGS_POP                                             \
  })
#define PROCTOR_GTEST_ANY_THROW_(statement)                        \
  ::proctor::detail::gtest::throws_any(#statement, [&]() -> void { \
    PROCTOR_DETAIL_MACRO_WARNINGS_OFF statement;                   \
    PROCTOR_DETAIL_WARNINGS_POP                                    \
  })
#define PROCTOR_GTEST_NO_THROW_(statement)                             \
  ::proctor::detail::gtest::throws_nothing(#statement, [&]() -> void { \
    PROCTOR_DETAIL_MACRO_WARNINGS_OFF statement;                       \
    PROCTOR_DETAIL_WARNINGS_POP                                        \
  })
#define EXPECT_THROW(statement, Type) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_THROW_(statement, Type))
#define ASSERT_THROW(statement, Type) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_THROW_(statement, Type))
#define EXPECT_ANY_THROW(statement) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_ANY_THROW_(statement))
#define ASSERT_ANY_THROW(statement) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_ANY_THROW_(statement))
#define EXPECT_NO_THROW(statement) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_NO_THROW_(statement))
#define ASSERT_NO_THROW(statement) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_NO_THROW_(statement))

#define EXPECT_THAT(value, matcher) \
  PROCTOR_GTEST_NONFATAL_(::proctor::detail::gtest::that(#value, #matcher, value, matcher))
#define ASSERT_THAT(value, matcher) \
  PROCTOR_GTEST_FATAL_(::proctor::detail::gtest::that(#value, #matcher, value, matcher))

#define PROCTOR_GTEST_NO_FATAL_(statement) \
  ::proctor::detail::gtest::no_fatal_failure(#statement, [&]() -> void { statement; })
#define EXPECT_NO_FATAL_FAILURE(statement) \
  PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_NO_FATAL_(statement))
#define ASSERT_NO_FATAL_FAILURE(statement) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_NO_FATAL_(statement))

#define PROCTOR_GTEST_PRED_(pred, ...)                                                           \
  ::proctor::detail::gtest::predicate(#pred, {PROCTOR_GTEST_STRINGIFY_EACH_(__VA_ARGS__)}, pred, \
                                      __VA_ARGS__)
#define PROCTOR_GTEST_STRINGIFY_1_(a) #a
#define PROCTOR_GTEST_STRINGIFY_2_(a, b) #a, #b
#define PROCTOR_GTEST_STRINGIFY_3_(a, b, c) #a, #b, #c
#define PROCTOR_GTEST_STRINGIFY_4_(a, b, c, d) #a, #b, #c, #d
#define PROCTOR_GTEST_STRINGIFY_5_(a, b, c, d, e) #a, #b, #c, #d, #e
#define PROCTOR_GTEST_PICK_6_(a, b, c, d, e, f, ...) f
#define PROCTOR_GTEST_STRINGIFY_EACH_(...)                                                   \
  PROCTOR_GTEST_PICK_6_(__VA_ARGS__, PROCTOR_GTEST_STRINGIFY_5_, PROCTOR_GTEST_STRINGIFY_4_, \
                        PROCTOR_GTEST_STRINGIFY_3_, PROCTOR_GTEST_STRINGIFY_2_,              \
                        PROCTOR_GTEST_STRINGIFY_1_, )                                        \
  (__VA_ARGS__)
#define EXPECT_PRED1(pred, a) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_PRED_(pred, a))
#define EXPECT_PRED2(pred, a, b) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_PRED_(pred, a, b))
#define EXPECT_PRED3(pred, a, b, c) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_PRED_(pred, a, b, c))
#define EXPECT_PRED4(pred, a, b, c, d) \
  PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_PRED_(pred, a, b, c, d))
#define EXPECT_PRED5(pred, a, b, c, d, e) \
  PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_PRED_(pred, a, b, c, d, e))
#define ASSERT_PRED1(pred, a) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_PRED_(pred, a))
#define ASSERT_PRED2(pred, a, b) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_PRED_(pred, a, b))
#define ASSERT_PRED3(pred, a, b, c) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_PRED_(pred, a, b, c))
#define ASSERT_PRED4(pred, a, b, c, d) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_PRED_(pred, a, b, c, d))
#define ASSERT_PRED5(pred, a, b, c, d, e) \
  PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_PRED_(pred, a, b, c, d, e))

#define PROCTOR_GTEST_PRED_FORMAT_(formatter, ...) \
  ::proctor::detail::gtest::formatted(             \
      formatter(PROCTOR_GTEST_STRINGIFY_EACH_(__VA_ARGS__), __VA_ARGS__))
#define EXPECT_PRED_FORMAT1(f, a) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_PRED_FORMAT_(f, a))
#define EXPECT_PRED_FORMAT2(f, a, b) PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_PRED_FORMAT_(f, a, b))
#define EXPECT_PRED_FORMAT3(f, a, b, c) \
  PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_PRED_FORMAT_(f, a, b, c))
#define EXPECT_PRED_FORMAT4(f, a, b, c, d) \
  PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_PRED_FORMAT_(f, a, b, c, d))
#define EXPECT_PRED_FORMAT5(f, a, b, c, d, e) \
  PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_PRED_FORMAT_(f, a, b, c, d, e))
#define ASSERT_PRED_FORMAT1(f, a) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_PRED_FORMAT_(f, a))
#define ASSERT_PRED_FORMAT2(f, a, b) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_PRED_FORMAT_(f, a, b))
#define ASSERT_PRED_FORMAT3(f, a, b, c) PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_PRED_FORMAT_(f, a, b, c))
#define ASSERT_PRED_FORMAT4(f, a, b, c, d) \
  PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_PRED_FORMAT_(f, a, b, c, d))
#define ASSERT_PRED_FORMAT5(f, a, b, c, d, e) \
  PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_PRED_FORMAT_(f, a, b, c, d, e))

// An outcome without a message: "file:line: explicit failure: {streamed}".
#define PROCTOR_GTEST_EXPLICIT_(file, line, severity)                      \
  ::proctor::detail::gtest::Failure(                                       \
      ::proctor::detail::CheckSite{file, static_cast<unsigned>(line),      \
                                   ::proctor::detail::Severity::severity}, \
      nullptr) = ::testing::Message()

#define FAIL() return PROCTOR_GTEST_EXPLICIT_(__FILE__, __LINE__, kFatal)
#define GTEST_FAIL() FAIL()
#define ADD_FAILURE() PROCTOR_GTEST_EXPLICIT_(__FILE__, __LINE__, kNonFatal)
#define ADD_FAILURE_AT(file, line) PROCTOR_GTEST_EXPLICIT_(file, line, kNonFatal)
#define SUCCEED() ::proctor::detail::gtest::Success() = ::testing::Message()
#define GTEST_SUCCEED() SUCCEED()
#define GTEST_SKIP() return ::proctor::detail::gtest::Skip() = ::testing::Message()

/// A line shown with every failure until the end of the enclosing block.
#define SCOPED_TRACE(message)                                               \
  const ::proctor::detail::ScopedInfo PROCTOR_DETAIL_CONCAT(                \
      proctor_gtest_trace_, __LINE__)(::proctor::detail::gtest::trace_text( \
      __FILE__, __LINE__, (::testing::Message() << (message)).GetString()))

namespace proctor::detail::gtest {
Text trace_text(const char* file, int line, const std::string& message);
}  // namespace proctor::detail::gtest

// ---- death tests -----------------------------------------------------------

#define PROCTOR_GTEST_DEATH_(statement, predicate, predicate_text, pattern)                      \
  ::proctor::detail::gtest::dies(#statement, predicate, predicate_text, pattern, [&]() -> void { \
    PROCTOR_DETAIL_MACRO_WARNINGS_OFF statement;                                                 \
    PROCTOR_DETAIL_WARNINGS_POP                                                                  \
  })
#define PROCTOR_GTEST_DIED_ \
  [](int proctor_gtest_status) { return ::proctor::detail::gtest::died(proctor_gtest_status); }
#define EXPECT_DEATH(statement, pattern) \
  PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_DEATH_(statement, PROCTOR_GTEST_DIED_, nullptr, pattern))
#define ASSERT_DEATH(statement, pattern) \
  PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_DEATH_(statement, PROCTOR_GTEST_DIED_, nullptr, pattern))
#define EXPECT_EXIT(statement, predicate, pattern) \
  PROCTOR_GTEST_NONFATAL_(PROCTOR_GTEST_DEATH_(statement, predicate, #predicate, pattern))
#define ASSERT_EXIT(statement, predicate, pattern) \
  PROCTOR_GTEST_FATAL_(PROCTOR_GTEST_DEATH_(statement, predicate, #predicate, pattern))
#define EXPECT_DEATH_IF_SUPPORTED(statement, pattern) EXPECT_DEATH(statement, pattern)
#define ASSERT_DEATH_IF_SUPPORTED(statement, pattern) ASSERT_DEATH(statement, pattern)
#ifdef NDEBUG
// Without debugging the statement runs here, as GoogleTest's does.
#define EXPECT_DEBUG_DEATH(statement, pattern) \
  do {                                         \
    statement;                                 \
  } while (false)
#define ASSERT_DEBUG_DEATH(statement, pattern) EXPECT_DEBUG_DEATH(statement, pattern)
#else
#define EXPECT_DEBUG_DEATH(statement, pattern) EXPECT_DEATH(statement, pattern)
#define ASSERT_DEBUG_DEATH(statement, pattern) ASSERT_DEATH(statement, pattern)
#endif
#define GTEST_HAS_DEATH_TEST 1
// GoogleTest's flags that suites set in code. They are accepted and have no
// effect: every death test runs in a child forked for it, exceptions are
// always caught, and the command line is proctor's.
#define GTEST_FLAG(name) FLAGS_gtest_##name
#define GTEST_FLAG_GET(name) ::testing::FLAGS_gtest_##name
#define GTEST_FLAG_SET(name, value) (void)(::testing::FLAGS_gtest_##name = (value))

namespace testing {
inline const char* FLAGS_gtest_death_test_style = "threadsafe";
inline bool FLAGS_gtest_catch_exceptions = true;
inline bool FLAGS_gtest_break_on_failure = false;
inline bool FLAGS_gtest_throw_on_failure = false;
inline bool FLAGS_gtest_also_run_disabled_tests = false;
inline bool FLAGS_gtest_print_time = true;
}  // namespace testing

// ---- test definitions ------------------------------------------------------

// Around the statics that register a test: made when the program starts,
// as every test framework's are.
#if defined(__clang__)
#define PROCTOR_GTEST_REGISTRATION_WARNINGS_OFF_ \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic push)   \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wglobal-constructors")
#define PROCTOR_GTEST_REGISTRATION_WARNINGS_POP_ PROCTOR_DETAIL_PRAGMA(clang diagnostic pop)
#else
#define PROCTOR_GTEST_REGISTRATION_WARNINGS_OFF_
#define PROCTOR_GTEST_REGISTRATION_WARNINGS_POP_
#endif

// Suite and test names are identifiers here, which parentheses would break.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define PROCTOR_GTEST_CLASS_(suite, name) suite##_##name##_Test

// The class of a test, derived from `Base`, and the static that registers
// it by calling `registrar<Base, the class>(suite, name, file, line)`; the
// body follows as the definition of TestBody.
#define PROCTOR_GTEST_TEST_(suite, name, Base, registrar)                           \
  class PROCTOR_GTEST_CLASS_(suite, name) : public Base {                           \
   public:                                                                          \
    PROCTOR_GTEST_CLASS_(suite, name)() = default;                                  \
                                                                                    \
   private:                                                                         \
    void TestBody() override;                                                       \
    static const int proctor_gtest_registered_;                                     \
  };                                                                                \
  PROCTOR_GTEST_REGISTRATION_WARNINGS_OFF_                                          \
  const int PROCTOR_GTEST_CLASS_(suite, name)::proctor_gtest_registered_ =          \
      ::proctor::detail::gtest::registrar<Base, PROCTOR_GTEST_CLASS_(suite, name)>( \
          #suite, #name, __FILE__, static_cast<unsigned>(__LINE__));                \
  PROCTOR_GTEST_REGISTRATION_WARNINGS_POP_                                          \
  void PROCTOR_GTEST_CLASS_(suite, name)::TestBody()

#define PROCTOR_GTEST_DEFINE_(suite, name, Fixture)               \
  static_assert(::proctor::detail::gtest::is_fixture<Fixture>()); \
  PROCTOR_GTEST_TEST_(suite, name, Fixture, register_test)

#define TEST(suite, name) PROCTOR_GTEST_DEFINE_(suite, name, ::testing::Test)
#define GTEST_TEST(suite, name) TEST(suite, name)
#define TEST_F(fixture, name) PROCTOR_GTEST_DEFINE_(fixture, name, fixture)
#define TEST_P(suite, name) PROCTOR_GTEST_TEST_(suite, name, suite, add_param_pattern)

#define INSTANTIATE_TEST_SUITE_P(prefix, suite, ...)                                            \
  PROCTOR_GTEST_REGISTRATION_WARNINGS_OFF_                                                      \
  static const int PROCTOR_DETAIL_CONCAT(proctor_gtest_instantiation_##suite##_, __COUNTER__) = \
      ::proctor::detail::gtest::ParamSuite<suite>::get().add_instantiation(                     \
          #suite, ::proctor::detail::gtest::make_instantiation<suite>(                          \
                      #prefix, __FILE__, static_cast<unsigned>(__LINE__), __VA_ARGS__));        \
  PROCTOR_GTEST_REGISTRATION_WARNINGS_POP_                                                      \
  static_assert(true)
#define INSTANTIATE_TEST_CASE_P(prefix, suite, ...) \
  INSTANTIATE_TEST_SUITE_P(prefix, suite, __VA_ARGS__)
/// Accepted: a parameterised suite without instantiations has no tests.
#define GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(suite) static_assert(true)

#define TYPED_TEST_SUITE(suite, types, ...)  \
  using proctor_gtest_types_##suite = types; \
  using proctor_gtest_names_##suite =        \
      ::proctor::detail::gtest::NamesOr<void __VA_OPT__(, ) __VA_ARGS__>::type
#define TYPED_TEST_CASE(suite, ...) TYPED_TEST_SUITE(suite, __VA_ARGS__)

#define TYPED_TEST(suite, name)                                                               \
  template <class gtest_TypeParam_>                                                           \
  class PROCTOR_GTEST_CLASS_(suite, name) : public suite<gtest_TypeParam_> {                  \
   public:                                                                                    \
    PROCTOR_GTEST_CLASS_(suite, name)() = default;                                            \
                                                                                              \
   private:                                                                                   \
    using TestFixture = suite<gtest_TypeParam_>;                                              \
    using TypeParam = gtest_TypeParam_;                                                       \
    void TestBody() override;                                                                 \
  };                                                                                          \
  PROCTOR_GTEST_REGISTRATION_WARNINGS_OFF_                                                    \
  static const int PROCTOR_DETAIL_CONCAT(proctor_gtest_typed_##suite##_##name##_, __LINE__) = \
      (::proctor::detail::gtest::add_typed<suite, PROCTOR_GTEST_CLASS_(suite, name),          \
                                           proctor_gtest_types_##suite,                       \
                                           proctor_gtest_names_##suite>(                      \
           "", #suite, #name, __FILE__, static_cast<unsigned>(__LINE__)),                     \
       0);                                                                                    \
  PROCTOR_GTEST_REGISTRATION_WARNINGS_POP_                                                    \
  template <class gtest_TypeParam_>                                                           \
  void PROCTOR_GTEST_CLASS_(suite, name)<gtest_TypeParam_>::TestBody()

#define TYPED_TEST_SUITE_P(suite) static_assert(true)
#define TYPED_TEST_CASE_P(suite) TYPED_TEST_SUITE_P(suite)

#define TYPED_TEST_P(suite, name)                  \
  namespace proctor_gtest_suite_##suite {          \
    template <class gtest_TypeParam_>              \
    class name : public suite<gtest_TypeParam_> {  \
     public:                                       \
      name() = default;                            \
                                                   \
     private:                                      \
      using TestFixture = suite<gtest_TypeParam_>; \
      using TypeParam = gtest_TypeParam_;          \
      void TestBody() override;                    \
    };                                             \
  }                                                \
  template <class gtest_TypeParam_>                \
  void proctor_gtest_suite_##suite::name<gtest_TypeParam_>::TestBody()

#define REGISTER_TYPED_TEST_SUITE_P(suite, ...)                                          \
  namespace proctor_gtest_suite_##suite {                                                \
    using proctor_gtest_templates = ::proctor::detail::gtest::TemplateList<__VA_ARGS__>; \
    inline const char* proctor_gtest_names() { return #__VA_ARGS__; }                    \
    inline const char* proctor_gtest_file() { return __FILE__; }                         \
  }                                                                                      \
  static_assert(true)
#define REGISTER_TYPED_TEST_CASE_P(suite, ...) REGISTER_TYPED_TEST_SUITE_P(suite, __VA_ARGS__)

#define INSTANTIATE_TYPED_TEST_SUITE_P(prefix, suite, types, ...)                                  \
  PROCTOR_GTEST_REGISTRATION_WARNINGS_OFF_                                                         \
  static const int PROCTOR_DETAIL_CONCAT(proctor_gtest_typed_p_##suite##_, __COUNTER__) =          \
      ::proctor::detail::gtest::TypedSuiteInstance<                                                \
          suite, proctor_gtest_suite_##suite::proctor_gtest_templates, types,                      \
          ::proctor::detail::gtest::NamesOr<void __VA_OPT__(, ) __VA_ARGS__>::type>::              \
          add(#prefix, #suite, proctor_gtest_suite_##suite::proctor_gtest_names(),                 \
              proctor_gtest_suite_##suite::proctor_gtest_file(), static_cast<unsigned>(__LINE__)); \
  PROCTOR_GTEST_REGISTRATION_WARNINGS_POP_                                                         \
  static_assert(true)
#define INSTANTIATE_TYPED_TEST_CASE_P(prefix, suite, ...) \
  INSTANTIATE_TYPED_TEST_SUITE_P(prefix, suite, __VA_ARGS__)

#define FRIEND_TEST(suite, name) friend class suite##_##name##_Test
// NOLINTEND(bugprone-macro-parentheses)

/// Runs the tests: the harness, with proctor's command line. Never returns.
#define RUN_ALL_TESTS() ::proctor::detail::gtest::run_all_tests()

namespace proctor::detail::gtest {

/// Never returns: the process ends with the run.
int run_all_tests();

template <class Void, class Names = DefaultTypeNames>
struct NamesOr {
  using type = Names;
};

template <class Fixture, class Generator>
typename ParamSuite<Fixture>::Instantiation make_instantiation(const char* prefix, const char* file,
                                                               unsigned line,
                                                               const Generator& generator) {
  using Param = typename Fixture::ParamType;
  typename ParamSuite<Fixture>::Instantiation instantiation{};
  instantiation.prefix = prefix;
  instantiation.file = file;
  instantiation.line = line;
  // Kept for the whole run: the tests are made from it when they start.
  instantiation.generator = new Generator(generator);
  instantiation.make_values = [](const void* kept) {
    return values_of<Param>(*static_cast<const Generator*>(kept));
  };
  instantiation.namer = nullptr;
  instantiation.name = [](const void*, const ::testing::TestParamInfo<Param>& info) {
    return default_param_name(info);
  };
  return instantiation;
}

template <class Fixture, class Generator, class Namer>
typename ParamSuite<Fixture>::Instantiation make_instantiation(const char* prefix, const char* file,
                                                               unsigned line,
                                                               const Generator& generator,
                                                               const Namer& namer) {
  using Param = typename Fixture::ParamType;
  auto instantiation = make_instantiation<Fixture>(prefix, file, line, generator);
  instantiation.namer = new Namer(namer);
  instantiation.name = [](const void* kept, const ::testing::TestParamInfo<Param>& info) {
    return std::string((*static_cast<const Namer*>(kept))(info));
  };
  return instantiation;
}

}  // namespace proctor::detail::gtest
