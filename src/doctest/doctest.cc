// The library behind the doctest dialect (include/proctor/doctest.h): its
// test cases, registered at run time under their names as written, and the
// pieces of its checks that need no template.

#include "proctor/doctest.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/harness.h"
#include "runtime/check_text.h"

namespace proctor::detail::doctest {

namespace {

struct Case {
  void (*body)() = nullptr;
  /// Its TEST_SUITE; empty for none.
  std::string suite;
};

// Kept for the whole process: workers are forks of the one that
// registered them.
struct Registered {
  std::vector<Case> cases;
  std::map<std::string, int, std::less<>> uses_of_name;
  const char* suite = nullptr;
};

Registered& registered() {
  static auto* kept = new Registered;
  return *kept;
}

void run_case(std::size_t index) { registered().cases[index].body(); }

// Timeout decorators in whole milliseconds, rounded up; 0 for none.
std::uint32_t timeout_ms(double seconds) {
  if (!(seconds > 0.0)) return 0;
  const double milliseconds = seconds > 4e9 ? 4e9 : seconds * 1000.0;
  auto whole = static_cast<std::uint32_t>(milliseconds);
  if (static_cast<double>(whole) < milliseconds) ++whole;
  return whole == 0 ? 1U : whole;
}

// The type a template case's instance is for, from the compiler's
// spelling of type_function<T>: "... [with T = std::vector<int>]" (g++) or
// "... [T = std::vector<int>]" (clang).
std::string type_of(std::string_view spelling) {
  std::size_t at = spelling.rfind("T = ");
  if (at == std::string_view::npos) return std::string(spelling);
  at += 4;
  int depth = 0;
  std::size_t end = at;
  for (; end < spelling.size(); ++end) {
    const char c = spelling[end];
    if (c == '<' || c == '(' || c == '[') ++depth;
    if (c == '>' || c == ')') --depth;
    if (c == ']' || c == ';') {
      if (depth == 0) break;
      --depth;
    }
  }
  return std::string(spelling.substr(at, end - at));
}

}  // namespace

int add_case(const Spec& spec, void (*body)(), const char* suite, const char* file, unsigned line,
             const char* type_function) {
  Registered& state = registered();
  std::string name = spec.name != nullptr ? spec.name : "";
  if (type_function != nullptr) name += '<' + type_of(type_function) + '>';
  // doctest runs cases of one name both; the second and later are told
  // apart by their count.
  const int uses = ++state.uses_of_name[name];
  if (uses > 1) name += " (" + std::to_string(uses) + ')';
  Attributes attributes;
  attributes.ignored = spec.skipped;
  attributes.should_fail = spec.should_fail;
  attributes.timeout_ms = timeout_ms(spec.timeout_seconds);
  const char* in_suite = spec.suite != nullptr ? spec.suite
                         : suite != nullptr    ? suite
                                               : state.suite;
  state.cases.push_back({body, in_suite != nullptr ? in_suite : ""});
  register_runtime_test(name.c_str(), "", file, line, attributes, &run_case,
                        state.cases.size() - 1);
  return 0;
}

int set_suite(const char* name) {
  registered().suite = name;
  return 0;
}

std::string current_exception_message() {
  std::string message;
  if (!::proctor::detail::current_exception_message(message)) {
    message = describe_current_exception_object();
  }
  return message;
}

std::string current_exception_text() { return describe_current_exception_object(); }

void threw_in_check(const CheckSite& site, const char* spelling) {
  std::string message = spelling;
  message += "\n  threw: ";
  message += describe_current_exception_object();
  fail_check(site, std::string_view(message));
}

std::string to_string_of(const std::string& text) {
  return std::string(view_of(describe_string(Chars{text.data(), text.size()})));
}

void fail(const CheckSite& site, const std::string& message) {
  fail_check(site, std::string_view(message));
}

void message(const char* file, unsigned line, const std::string& text) {
  std::printf("%s:%u: message: %s\n", file, line, text.c_str());
}

int run(int argc, char** argv) { run_linked_tests(argc, argv, Dialect::kProctor); }

}  // namespace proctor::detail::doctest
