// The library behind the GoogleTest dialect (include/proctor/gtest.h): the
// tests its macros define, handed to the harness as tests registered at run
// time; the phases of a fixture; and the pieces of its assertions that need
// no template.

#include "proctor/gtest.h"

#include <regex.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/harness.h"
#include "runtime/body.h"
#include "runtime/check_text.h"
#include "runtime/death_verdict.h"
#include "runtime/outcome.h"

namespace proctor::detail::gtest {

namespace {

// Everything the macros registered, kept for the whole process: workers
// are forks of the process that registered them.
struct Registered {
  // A test is known by its index here: Runner::run reads definitions[index] and infos[index].
  // Entries must stay put once tests run, since SetUpState::suites keeps pointers to them.
  std::vector<Definition> definitions;
  // Filled by run_all_tests, one for each definition and in the same order, so both vectors share
  // an index.
  std::vector<std::unique_ptr<::testing::TestInfo>> infos;
  std::vector<void (*)()> expansions;
  std::vector<std::unique_ptr<::testing::Environment>> environments;
  // Owns the characters that argv points into, so it must not change once run_all_tests has built
  // argv.
  std::vector<std::string> arguments;
  std::vector<char*> argv;
  bool initialised = false;
};

Registered& registered() {
  // Made on first use and never freed: registrations that run during static initialisation find it
  // whatever the order of the translation units, and no static destructor takes it away while a
  // tear-down still needs it.
  static auto* kept = new Registered;
  return *kept;
}

// What this process has set up: the environments, and the suites in the
// order their first test ran.
struct SetUpState {
  bool environments = false;
  // One definition stands for its whole suite: the one whose test ran first in this process. Its
  // tear_down_suite is the one called at the end.
  std::vector<const Definition*> suites;
  // The fixture ids already met, so that a suite is set up once however many of its tests run
  // here.
  std::set<const void*> suite_ids;
};

SetUpState& set_up_state() {
  static auto* state = new SetUpState;
  return *state;
}

// Set by Runner::run for the length of one test and null otherwise, which is what
// UnitTest::current_test_info hands out.
const ::testing::TestInfo* g_current_info = nullptr;

// Searching backwards from position 0 can match only at the start, so this is a prefix test:
// `DISABLED_Foo` counts, `FooDISABLED_` does not.
bool disabled(const std::string& name) { return name.rfind("DISABLED_", 0) == 0; }

// The test's name in proctor and in GoogleTest (see docs/googletest.md).
std::string proctor_name(const Definition& definition) {
  // With prefix `Inst`, suite `Suite`, name `Case` and instance `0` this gives
  // `Inst::Suite::Case[0]`; a plain test has neither prefix nor brackets and is `Suite::Case`.
  std::string name;
  if (!definition.prefix.empty()) name += definition.prefix + "::";
  name += definition.suite + "::" + definition.name;
  if (definition.typed || !definition.value_param.empty() || !definition.instance.empty()) {
    name += '[' + definition.instance + ']';
  }
  return name;
}

std::string google_suite(const Definition& definition) {
  std::string suite =
      definition.prefix.empty() ? definition.suite : definition.prefix + '/' + definition.suite;
  // The instance of a typed test belongs to the suite (`Suite/0`), while that of a
  // value-parameterised test belongs to the test's name; google_name makes the opposite choice, so
  // the instance appears once in the joined name.
  if (definition.typed) suite += '/' + definition.instance;
  return suite;
}

std::string google_name(const Definition& definition) {
  if (definition.typed || definition.instance.empty()) return definition.name;
  return definition.name + '/' + definition.instance;
}

void tear_down_everything() {
  SetUpState& state = set_up_state();
  // Suites go in the reverse of the order they were set up, and before the environments, which
  // were set up ahead of them and may still be in use by them.
  for (auto it = state.suites.rbegin(); it != state.suites.rend(); ++it) {
    if ((*it)->tear_down_suite != nullptr) (*it)->tear_down_suite();
  }
  state.suites.clear();
  if (state.environments) {
    auto& environments = registered().environments;
    for (auto it = environments.rbegin(); it != environments.rend(); ++it) (*it)->TearDown();
  }
}

}  // namespace

// Runs one registered test from start to end. Every phase goes through guarded, so an exception
// from user code is recorded and control still comes back here to clear g_current_info.
struct Runner {
  static void run(std::size_t index) {
    const Definition& definition = registered().definitions[index];
    g_current_info = registered().infos[index].get();
    set_up(definition);
    // A fatal failure or a skip during set-up counts for this test: its fixture is then not even
    // constructed.
    if (!::testing::Test::HasFatalFailure() && !::testing::Test::IsSkipped())
      run_fixture(definition);
    g_current_info = nullptr;
  }

 private:
  // The environments before the first test of the process, and the suite
  // before its first test here.
  static void set_up(const Definition& definition) {
    SetUpState& state = set_up_state();
    if (!state.environments) {
      state.environments = true;
      // Installed with the first test, so a process that runs no test has nothing to tear down.
      set_worker_end_hook(&tear_down_everything);
      for (const auto& environment : registered().environments) {
        guarded(definition, [&environment] { environment->SetUp(); });
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
    // insert reports true only for an id not seen before. The suite is listed before its set-up
    // runs, so its tear-down is called even when that set-up fails.
    if (state.suite_ids.insert(definition.fixture_id).second) {
      state.suites.push_back(&definition);
      if (definition.set_up_suite != nullptr) guarded(definition, definition.set_up_suite);
    }
  }

  static void run_fixture(const Definition& definition) {
    std::unique_ptr<::testing::Test> test;
    // The phase is marked only around the constructor and the destructor, and is put back to kNone
    // after each; guarded returns even when the phase throws, so the mark cannot stick.
    set_fixture_phase(FixturePhase::kConstructor);
    guarded(definition, [&] { test.reset(definition.factory(definition.context)); });
    set_fixture_phase(FixturePhase::kNone);
    // A factory that threw left no object, so there is nothing to set up, run or tear down; the
    // exception is already recorded.
    if (!test) return;
    guarded(definition, [&] { test->SetUp(); });
    // A failed or skipping SetUp keeps the body from running, but TearDown below runs all the
    // same, to release what SetUp had acquired by then.
    if (!::testing::Test::HasFatalFailure() && !::testing::Test::IsSkipped()) {
      guarded(definition, [&] { test->TestBody(); });
    }
    guarded(definition, [&] { test->TearDown(); });
    set_fixture_phase(FixturePhase::kDestructor);
    // Destroyed here and not at the end of the scope, so that the destructor runs while its phase
    // is marked.
    guarded(definition, [&] { test.reset(); });
    set_fixture_phase(FixturePhase::kNone);
  }

  // Runs one phase: an exception that leaves it fails the test, and the
  // next phases still run, as GoogleTest runs them.
  template <class Phase>
  static void guarded(const Definition& definition, const Phase& phase) {
    try {
      phase();
    } catch (const TestFailure&) {
      // A proctor check failed fatally: recorded already.
    } catch (...) {
      // The place of the throw is not known, so the failure is reported at the test's own
      // definition. This must stay inside the handler, where the exception is still the current
      // one.
      record_current_exception(definition.file, definition.line, true);
    }
  }
};

namespace {

void run_registered(std::size_t index) { Runner::run(index); }

}  // namespace

void add_test(Definition definition) { registered().definitions.push_back(std::move(definition)); }

// The expansion is only noted here; run_all_tests calls it later, when it can add its tests
// through add_test.
void add_expansion(void (*expand)()) { registered().expansions.push_back(expand); }

// Assignment binds more loosely than `<<`, so everything the user streamed is already in `message`
// when this runs. Without an outcome the failure is an explicit one and the streamed text is all
// there is to say; with one, the text follows the comparison's own message on a line of its own.
void Failure::operator=(const ::testing::Message& message) const {
  const std::string streamed = message.GetString();
  if (outcome_ == nullptr) {
    record_failure_at(site_,
                      streamed.empty() ? "explicit failure" : "explicit failure: " + streamed);
    return;
  }
  std::string text = outcome_->message;
  if (!streamed.empty()) {
    text += "\n  message: ";
    text += streamed;
  }
  record_check_failure(site_, std::string_view(text));
}

// The streamed text is evaluated like any operand, then dropped: a success records nothing.
void Success::operator=(const ::testing::Message&) const {}

void Skip::operator=(const ::testing::Message& message) const {
  skip_test(std::string_view(message.GetString()));
}

Text trace_text(const char* file, int line, const std::string& message) {
  // Gives, for example, `a.cc:12: message`.
  const std::string text = std::string(file) + ':' + std::to_string(line) + ": " + message;
  return Text(Chars{text.data(), text.size()});
}

namespace {

// Overloads on the character type let compare_strings be written once for narrow and wide strings.
int compare_ignoring_case(const char* left, const char* right) { return strcasecmp(left, right); }

int compare_ignoring_case(const wchar_t* left, const wchar_t* right) {
  return wcscasecmp(left, right);
}

int compare_exactly(const char* left, const char* right) { return std::strcmp(left, right); }
int compare_exactly(const wchar_t* left, const wchar_t* right) { return std::wcscmp(left, right); }

template <class Char>
Outcome compare_strings(const char* left_text, const char* right_text, const Char* left,
                        const Char* right, bool equal, bool ignore_case) {
  bool same = false;
  if (left == nullptr || right == nullptr) {
    // The C functions must not be given a null pointer, so null is settled here: it equals only
    // another null, and differs from an empty string.
    same = left == right;
  } else {
    same = (ignore_case ? compare_ignoring_case(left, right) : compare_exactly(left, right)) == 0;
  }
  // One test serves both directions: equal strings pass when equality was asked for, different
  // ones when it was not. Only a failure goes on to build a message.
  if (same == equal) return {};
  std::string expression = left_text;
  expression += equal ? " == " : " != ";
  expression += right_text;
  if (ignore_case) expression += " (ignoring case)";
  return failed(std::string(view_of(comparison_message(
      Text(Chars{expression.data(), expression.size()}), show(left), show(right)))));
}

}  // namespace

Outcome compare_c_strings(const char* left_text, const char* right_text, const char* left,
                          const char* right, bool equal, bool ignore_case) {
  return compare_strings(left_text, right_text, left, right, equal, ignore_case);
}

Outcome compare_c_strings(const char* left_text, const char* right_text, const wchar_t* left,
                          const wchar_t* right, bool equal, bool ignore_case) {
  return compare_strings(left_text, right_text, left, right, equal, ignore_case);
}

namespace {

// The bits of a floating-point value as an unsigned number that orders the
// values: negative ones below zero, -0 next to +0.
template <class Bits, class F>
Bits biased(F value) {
  Bits bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  constexpr Bits kSign = Bits{1} << (sizeof(Bits) * 8 - 1);
  // For 32 bits, +0 (0x00000000) becomes 0x80000000 and so does -0 (~0x80000000 + 1), so the two
  // zeros are at distance 0. The negative value nearest zero, 0x80000001, becomes 0x7FFFFFFF, one
  // step below. Neighbouring values thus differ by 1, across zero too.
  return (bits & kSign) != 0 ? ~bits + 1 : bits | kSign;
}

template <class Bits, class F>
bool within_4_ulps(F left, F right) {
  // NaN has to be ruled out first: by its bits alone a NaN would be at distance 0 from itself, yet
  // it equals nothing.
  if (std::isnan(left) || std::isnan(right)) return false;
  const Bits a = biased<Bits>(left);
  const Bits b = biased<Bits>(right);
  // The smaller is taken from the larger because the unsigned difference would otherwise wrap
  // round. Infinity is one step beyond the largest finite value, so those two count as almost
  // equal.
  return (a >= b ? a - b : b - a) <= 4;
}

}  // namespace

bool almost_equal(float left, float right) { return within_4_ulps<std::uint32_t>(left, right); }
bool almost_equal(double left, double right) { return within_4_ulps<std::uint64_t>(left, right); }

Outcome near(const char* left_text, const char* right_text, const char* tolerance_text, double left,
             double right, double tolerance) {
  const double difference = std::fabs(left - right);
  // Equal infinities need the first test, since their difference is NaN and no comparison with NaN
  // holds. For the same reason a NaN on either side fails whatever the tolerance.
  if (left == right || difference <= tolerance) return {};
  std::string expression = "|";
  expression += left_text;
  expression += " - ";
  expression += right_text;
  expression += "| <= ";
  expression += tolerance_text;
  std::string message(view_of(comparison_message(Text(Chars{expression.data(), expression.size()}),
                                                 show(left), show(right))));
  message += "\n   diff: ";
  message += view_of(show(difference));
  message += "\n    tol: ";
  message += view_of(show(tolerance));
  return failed(std::move(message));
}

std::string current_exception_text() { return describe_current_exception_object(); }

// Runs the statement in a child process and reports how that ended. `ran` becomes true only once
// there is a wait status to judge; the early returns leave it as it was, with the reason in
// `problem`.
DeathEnd run_dying(void (*run)(const void*), const void* context) {
  DeathEnd end;
  auto ran = run_statement_in_child(run, context, true);
  if (!ran) {
    end.problem = ran.error();
    return end;
  }
  const ChildEnd& child = ran.value().end;
  if (!child.status) {
    end.problem = "it could not be waited for";
    return end;
  }
  end.ran = true;
  end.status = child.status.value();
  end.error_output = child.output.text();
  // What the child said about itself explains an end that was no death. kUnknown adds no problem,
  // leaving the status and the output to speak for themselves.
  switch (child.said) {
    case StatementEnd::kReturned: end.problem = "the statement returned"; break;
    case StatementEnd::kThrew: end.problem = "the statement threw " + child.thrown; break;
    case StatementEnd::kFailedCheck: end.problem = "a check in it failed"; break;
    case StatementEnd::kNoDescriptors:
      // There is a wait status in this case as well, but the statement never ran, so `ran` is
      // taken back.
      end.ran = false;
      end.problem = "it could not be run: its descriptors could not be set up";
      break;
    case StatementEnd::kUnknown: break;
  }
  return end;
}

// Looks for the pattern anywhere in the text. False means either no match or a pattern that does
// not compile; only the latter writes to `error`, which may be null.
bool regex_search(const std::string& pattern, const std::string& text, std::string* error) {
  regex_t compiled;
  // REG_NOSUB because only yes or no is wanted, which is why regexec below is given no room for
  // match positions.
  const int status = regcomp(&compiled, pattern.c_str(), REG_EXTENDED | REG_NOSUB);
  if (status != 0) {
    char buffer[256];
    regerror(status, &compiled, buffer, sizeof buffer);
    if (error != nullptr) *error = buffer;
    return false;
  }
  const bool found = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&compiled);
  return found;
}

// Only a normal exit with status 0 counts as survival: exit status 1 is a death, and so is any
// signal.
bool died(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

std::string describe_status(int status) {
  // WEXITSTATUS and WTERMSIG have a meaning only after their own test has held, hence the order of
  // test and use here.
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was killed by " + describe_signal(WTERMSIG(status));
  return "ended with wait status " + std::to_string(status);
}

std::string type_name(const char* mangled) { return demangle(mangled); }

std::vector<std::string> split_names(const char* names) {
  std::vector<std::string> split;
  std::string current;
  // Blanks, tabs and newlines are dropped wherever they stand, so `A, B` gives `A` and `B`.
  for (const char* at = names; *at != '\0'; ++at) {
    if (*at == ',') {
      split.push_back(current);
      current.clear();
    } else if (*at != ' ' && *at != '\t' && *at != '\n') {
      current += *at;
    }
  }
  // The last name has no comma after it. An empty list therefore yields one empty name, not none.
  split.push_back(current);
  return split;
}

namespace {

// Takes GoogleTest's own options out of the command line; the ones with a
// proctor counterpart become it.
void take_google_options(Registered& state, int* argc, char** argv) {
  std::vector<char*> kept;
  for (int i = 0; i < *argc; ++i) {
    const std::string_view argument = argv[i];
    // The program's name stays whatever it looks like, so at least one argument is always kept.
    if (i == 0 || !argument.starts_with("--gtest_")) {
      kept.push_back(argv[i]);
      continue;
    }
    const std::size_t equals = argument.find('=');
    // Without a `=`, `equals` is npos and the flag is the whole argument, with an empty value.
    const std::string_view flag = argument.substr(0, equals);
    const std::string value =
        equals == std::string_view::npos ? std::string() : std::string(argument.substr(equals + 1));
    if (flag == "--gtest_filter") {
      // The filter and the output travel as environment variables, not as arguments. The 1
      // overwrites, so the command line wins over an inherited value, and the last of several
      // wins.
      setenv("GTEST_FILTER", value.c_str(), 1);
    } else if (flag == "--gtest_output") {
      setenv("GTEST_OUTPUT", value.c_str(), 1);
    } else if (flag == "--gtest_also_run_disabled_tests") {
      state.arguments.emplace_back("--include-ignored");
    } else if (flag == "--gtest_list_tests") {
      state.arguments.emplace_back("--list");
    }
    // The others (colour, repeat, printing) have no meaning here.
  }
  const bool shorter = kept.size() < static_cast<std::size_t>(*argc);
  // Each kept pointer moves to its own or an earlier slot, so the order is preserved. The closing
  // null is written only when something was removed, as only then is that slot within the caller's
  // original count.
  for (std::size_t i = 0; i < kept.size(); ++i) argv[i] = kept[i];
  if (shorter) argv[kept.size()] = nullptr;
  *argc = static_cast<int>(kept.size());
}

}  // namespace

int run_all_tests() {
  // What the main printed comes before the report.
  flush_test_streams();
  Registered& state = registered();
  // The main may have left out InitGoogleTest; the harness needs at least a program name in
  // `arguments`.
  if (!state.initialised) ::testing::InitGoogleTest();
  // The parameterised suites make their tests now that every
  // instantiation is known.
  for (void (*expand)() : std::exchange(state.expansions, {})) expand();
  // The expansions have added their tests by now and the list was emptied as it was taken, so each
  // ran once. From here the indexes handed to the harness are final.
  for (std::size_t index = 0; index < state.definitions.size(); ++index) {
    const Definition& definition = state.definitions[index];
    std::string suite = google_suite(definition);
    std::string name = google_name(definition);
    // Joined before both parts are moved into the TestInfo below, for example `Inst/Suite.Case/0`.
    const std::string foreign = suite + '.' + name;
    state.infos.push_back(std::make_unique<::testing::TestInfo>(
        std::move(suite), std::move(name), definition.value_param, definition.type_param,
        definition.file, definition.line));
    Attributes attributes;
    // The DISABLED_ prefix on either the suite or the test makes it an ignored test, which is why
    // --gtest_also_run_disabled_tests is translated to --include-ignored.
    attributes.ignored = disabled(definition.suite) || disabled(definition.name);
    register_runtime_test(proctor_name(definition).c_str(), foreign.c_str(), definition.file,
                          definition.line, attributes, &run_registered, index);
  }

  std::vector<char*>& argv = state.argv;
  argv.clear();
  for (std::string& argument : state.arguments) argv.push_back(argument.data());
  // The list ends in a null as a main's argv does, and the count passed below leaves it out.
  argv.push_back(nullptr);
  // The harness's own process ends where every run ends; what the main
  // would do after RUN_ALL_TESTS does not run.
  run_linked_tests(static_cast<int>(argv.size() - 1), argv.data(), Dialect::kGoogleTest);
}

}  // namespace proctor::detail::gtest

namespace testing {

Test::~Test() = default;
Environment::~Environment() = default;

// Properties are accepted so that tests using them build, and are then dropped.
void Test::RecordProperty(const std::string&, const std::string&) {}

Environment* AddGlobalTestEnvironment(Environment* environment) {
  // Ownership passes to the registry, so the caller must not delete the environment; the returned
  // pointer is only for further use.
  proctor::detail::gtest::registered().environments.emplace_back(environment);
  return environment;
}

UnitTest* UnitTest::GetInstance() {
  static UnitTest instance;
  return &instance;
}

const TestInfo* UnitTest::current_test_info() const {
  return proctor::detail::gtest::g_current_info;
}

int UnitTest::random_seed() const { return 0; }

void InitGoogleTest(int* argc, char** argv) {
  auto& state = proctor::detail::gtest::registered();
  // Without a usable program name there is no command line to read, so this falls back on the
  // overload without arguments.
  if (argc == nullptr || argv == nullptr || *argc < 1) {
    InitGoogleTest();
    return;
  }
  state.arguments.clear();
  // `arguments` serves first as a collecting place: the program's name, then what
  // take_google_options translates.
  state.arguments.emplace_back(argv[0]);
  proctor::detail::gtest::take_google_options(state, argc, argv);
  // What is left is proctor's command line; the translated options come
  // after the program's name.
  std::vector<std::string> arguments;
  arguments.emplace_back(argv[0]);
  // For `t --gtest_list_tests x`, state.arguments holds `t --list` and argv is down to `t x`; the
  // result is `t --list x`. Both loops start at 1 because each list begins with the program's
  // name.
  for (std::size_t i = 1; i < state.arguments.size(); ++i) arguments.push_back(state.arguments[i]);
  for (int i = 1; i < *argc; ++i) arguments.emplace_back(argv[i]);
  state.arguments = std::move(arguments);
  state.initialised = true;
}

void InitGoogleTest() {
  auto& state = proctor::detail::gtest::registered();
  // Keeps a command line that was already taken; the overload with arguments, in contrast,
  // replaces whatever was there.
  if (state.initialised) return;
  // Without the command line: the program's name, as the process was
  // started with it.
  state.arguments.clear();
  std::string name;
  if (FILE* cmdline = std::fopen("/proc/self/cmdline", "rb")) {
    // The arguments in this file are separated by NUL bytes, so stopping at the first one yields
    // just the program's name.
    for (int c = std::fgetc(cmdline); c != EOF && c != '\0'; c = std::fgetc(cmdline)) {
      name += static_cast<char>(c);
    }
    (void)std::fclose(cmdline);
  }
  // When the file cannot be opened or is empty, a stand-by name keeps the first argument present.
  state.arguments.push_back(name.empty() ? std::string("test") : name);
  state.initialised = true;
}

namespace internal {

namespace {

// A standard descriptor redirected into a temporary file until its text is
// taken.
struct Capture {
  // A copy of the original descriptor, through which captured puts it back; -1 while nothing is
  // captured.
  int saved = -1;
  std::FILE* file = nullptr;
};

// Indexed by descriptor less one: standard output is 0 and standard error is 1.
Capture g_captures[2];

void capture(int descriptor) {
  Capture& held = g_captures[descriptor - 1];
  // A second capture before the text is taken changes nothing: the first one goes on.
  if (held.file != nullptr) return;
  (void)std::fflush(descriptor == 1 ? stdout : stderr);
  // The stream was flushed first, so that text printed earlier goes to its old destination and not
  // into the capture. The temporary file vanishes when it is closed.
  held.file = std::tmpfile();
  if (held.file == nullptr) return;
  held.saved = dup(descriptor);
  (void)dup2(fileno(held.file), descriptor);
}

std::string captured(int descriptor) {
  Capture& held = g_captures[descriptor - 1];
  // Nothing is being captured, or the temporary file could not be made: the text is empty and the
  // descriptor was never moved.
  if (held.file == nullptr) return {};
  (void)std::fflush(descriptor == 1 ? stdout : stderr);
  (void)dup2(held.saved, descriptor);
  (void)close(held.saved);
  std::string text;
  // The redirected descriptor shares its file position with this stream, so after the writes it
  // stands at the end and reading has to go back to the start.
  std::rewind(held.file);
  char buffer[4096];
  for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, held.file)) > 0;) {
    text.append(buffer, n);
  }
  (void)std::fclose(held.file);
  // Clears the slot, so that a new capture of this descriptor can begin.
  held = Capture{};
  return text;
}

}  // namespace

void CaptureStdout() { capture(1); }
void CaptureStderr() { capture(2); }
std::string GetCapturedStdout() { return captured(1); }
std::string GetCapturedStderr() { return captured(2); }

}  // namespace internal

std::string TempDir() {
  const char* folder = std::getenv("TEST_TMPDIR");
  // An empty variable counts as unset, here and in the next line.
  if (folder == nullptr || *folder == '\0') folder = std::getenv("TMPDIR");
  std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp/";
  // The path cannot be empty at this point, so back() has a character to look at. `/var/x` becomes
  // `/var/x/`, so callers can append a file name directly.
  if (path.back() != '/') path += '/';
  return path;
}

bool ExitedWithCode::operator()(int status) const {
  // A process killed by a signal has no exit code, so it matches no expected one, not even 0.
  return WIFEXITED(status) && WEXITSTATUS(status) == code_;
}

bool KilledBySignal::operator()(int status) const {
  return WIFSIGNALED(status) && WTERMSIG(status) == signal_;
}

}  // namespace testing
