#include "driver/harness.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "base/io_error.h"
#include "base/utf8.h"
#include "base/variables.h"
#include "cli/parse.h"
#include "driver/runner_settings.h"
#include "registry/registry.h"

namespace proctor {

namespace {

// "argument {n} is not valid UTF-8: \"{escaped}\"", with printable ASCII as
// itself, backslash and quote escaped, every other byte as \xNN.
std::string invalid_argument_message(std::size_t index, std::string_view argument) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string message = "argument " + std::to_string(index) + " is not valid UTF-8: \"";
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      message += '\\';
      message += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      message += c;
    } else {
      message += "\\x";
      message += kHex[byte >> 4];
      message += kHex[byte & 0xF];
    }
  }
  message += '"';
  return message;
}

bool descriptor_1_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

constexpr ProcessEnd kSuccess = ProcessEnd::exit_status(0);
constexpr ProcessEnd kFailure = ProcessEnd::exit_status(ERROR_EXIT_STATUS);

// An I/O error stopped the flow: the system, not the tests, failed the
// run, and a test runner that asks to be told of such failures is told.
ProcessEnd report_flow_error(const FlowError& error, const Environment& env) {
  if (const auto* io = std::get_if<IoError>(&error)) {
    const std::string line = "io error when listing tests: " + render_io_error(*io);
    report_error_line(line);
    if (const auto file = env.get(variable_info(Variable::kInfrastructureFailureFile).name)) {
      append_line(*file, line);
    }
  } else {
    report_fatal_error(std::get<FatalError>(error));
  }
  return kFailure;
}

ProcessEnd run_options(const RunOptions& options, const TestSuite& suite, const Environment& env) {
  const FlowContext context{env, standard_output(), &descriptor_1_is_terminal};
  if (options.list_only) {
    auto listed = list_flow(options, suite, context);
    return listed ? kSuccess : report_flow_error(listed.error(), env);
  }
  auto outcome = run_flow(options, suite, context);
  if (!outcome) return report_flow_error(outcome.error(), env);
  return process_end_of(outcome.value());
}

// The arguments as views, checked to be UTF-8. The usual short command line
// lives on the stack; a long one takes one allocation.
template <typename Run>
ProcessEnd with_arguments(int argc, char** argv, Run run) {
  constexpr std::size_t kStackArguments = 32;
  const std::size_t count = argc > 0 ? static_cast<std::size_t>(argc) : 0;
  std::string_view stack_args[kStackArguments];
  std::vector<std::string_view> heap_args;
  std::string_view* slots = stack_args;
  if (count > kStackArguments) {
    heap_args.resize(count);
    slots = heap_args.data();
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view argument(argv[i]);
    if (!is_valid_utf8(argument)) {
      report_fatal_error(FatalError{invalid_argument_message(i, argument)});
      return kFailure;
    }
    slots[i] = argument;
  }
  return run(std::span<const std::string_view>(slots, count));
}

}  // namespace

ProcessEnd process_end_of(const RunOutcome& outcome) {
  if (outcome.interrupted_by != 0) return ProcessEnd::killed_by(outcome.interrupted_by);
  return outcome.verdict == Verdict::kSuccess ? kSuccess : kFailure;
}

void run_linked_tests(int argc, char** argv, Dialect dialect) {
  if (auto prepared = prepare_process(); !prepared) {
    report_fatal_error(prepared.error());
    exit_process(ERROR_EXIT_STATUS, Teardown::kSkip);
  }
  const auto collected = collect_linked_tests();
  // An executable with tests of its own ends as a C++ program does: its
  // static objects are destroyed and its exit handlers run, once, after the
  // report. Workers never run them; they leave by _exit.
  if (!collected) {
    report_fatal_error(FatalError{collected.error().message()});
    exit_process(ERROR_EXIT_STATUS, Teardown::kRun);
  }
  const auto& registry = collected.value();
  const auto teardown = registry.tests().empty() ? Teardown::kSkip : Teardown::kRun;
  TestSuite suite(registry.tests(), registry.integration_suite());
  suite.google_test = dialect == Dialect::kGoogleTest;
  exit_process(harness_main(suite, argc, argv), teardown);
}

ProcessEnd harness_main(const TestSuite& suite, int argc, char** argv) {
  return with_arguments(argc, argv, [&suite](std::span<const std::string_view> args) {
    const ProcessEnvironment env;
    ParseOutcome outcome = parse_run_options(args, env);
    if (const auto* options = std::get_if<RunOptions>(&outcome)) {
      return run_options(*options, suite, env);
    }
    if (std::holds_alternative<HelpShown>(outcome)) return kSuccess;
    if (const auto* usage = std::get_if<UsageError>(&outcome)) {
      report_error_line(usage->message);
    } else {
      report_fatal_error(std::get<FatalError>(outcome));
    }
    return kFailure;
  });
}

}  // namespace proctor
