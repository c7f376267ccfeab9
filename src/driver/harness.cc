#include "driver/harness.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "cli/parse.h"
#include "driver/process.h"
#include "base/io_error.h"
#include "base/utf8.h"

namespace proctor {

namespace {

// "argument {n} is not valid UTF-8: \"{escaped}\"", with printable ASCII as
// itself, backslash and quote escaped, every other byte as \xNN.
std::string invalid_argument_message(int index, std::string_view argument) {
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

}  // namespace

void harness_main(TestTable tests, int argc, char** argv) {
  // The usual short command line is viewed from the stack; a long one
  // takes one allocation.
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
      fatal_error(invalid_argument_message(static_cast<int>(i), argument));
    }
    slots[i] = argument;
  }
  const std::span<const std::string_view> args(slots, count);

  const ProcessEnvironment env;
  ParseOutcome outcome = parse_run_options(args, env);
  switch (outcome.kind) {
    case ParseOutcome::Kind::kHelpShown:
      return;
    case ParseOutcome::Kind::kFailed:
      exit_with_error_line(outcome.message);
    case ParseOutcome::Kind::kFatal:
      fatal_error(outcome.message);
    case ParseOutcome::Kind::kReady:
      break;
  }

  const FlowContext context{env, standard_output(), &descriptor_1_is_terminal};
  const RunOptions& options = outcome.options;
  Result<void> result;
  if (options.list_only) {
    result = list_flow(options, tests, context);
  } else {
    auto verdict = run_flow(options, tests, context);
    if (!verdict) {
      result = verdict.error();
    } else if (verdict.value() == Verdict::kFailure) {
      // A failed run: only reachable with tests that can fail.
      exit_process(ERROR_EXIT_STATUS);
    }
  }
  if (!result) {
    exit_with_error_line("io error when listing tests: " + render_io_error(result.error()));
  }
}

}  // namespace proctor
